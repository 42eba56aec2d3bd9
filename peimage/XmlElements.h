#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The element structure of an XML document as it stands in its bytes, for edits that must keep
// every other byte: where each start and end tag lies, its names and namespace, and where each
// attribute's value lies. Comments, processing instructions, CDATA sections and the DOCTYPE are
// stepped over; text and entity references are not interpreted.

struct XmlAttribute {
  std::string Name;       // as written
  size_t ValueBegin = 0;  // the value between its quotes, raw
  size_t ValueEnd = 0;
};

struct XmlElement {
  std::string QualifiedName;  // as written, "asmv3:trustInfo"
  std::string LocalName;
  std::string Namespace;  // the URI its prefix (or the default namespace) is bound to
  size_t StartTagBegin = 0;  // at '<'
  size_t NameEnd = 0;        // just after the name in the start tag
  size_t StartTagEnd = 0;    // just after '>'
  bool Empty = false;        // <name/>: no end tag, the start tag is the whole element
  size_t EndTagBegin = 0;    // at "</"; the start tag's end for an empty element
  size_t EndTagEnd = 0;
  int Parent = -1;  // index of the parent element, -1 for the root
  std::vector<XmlAttribute> Attributes;
};

// Every element in document order (a parent before its children). Raises EPEException naming
// `what`, the fault and its byte offset when the tags are not well-formed.
std::vector<XmlElement> ReadXmlElements(std::string_view text, const std::string& what);
