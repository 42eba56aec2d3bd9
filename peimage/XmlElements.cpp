/*
 * Turns XML text into a flat list of elements that records byte offsets into the text. A single
 * forward pass jumps from one '<' to the next and chooses a handler by the characters found there.
 * Each start tag adds one entry to elements_ and one to scopes_, so the same index serves both,
 * while open_ stacks the indices of elements still waiting for their end tag; its top is the
 * parent of the next element. Any fault throws, so the caller gets the complete list or nothing.
 */
#include "peimage/XmlElements.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "peimage/unitPEFile.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A colon does not end a name, so a prefix stays attached until Resolve splits it off.
bool EndsName(char c) { return IsSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\''; }

class Scanner {
public:
  Scanner(std::string_view text, const std::string& what) : text_(text), what_(what) {}

  std::vector<XmlElement> Read() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    for (;;) {
      size_t open = text_.find('<', at_);
      if (open == std::string_view::npos) break;
      at_ = open;
      // Comments and CDATA sections also begin with "<!", so they must be tried before the general
      // declaration case.
      if (Starts("<?")) SkipPast("?>", "processing instruction");
      else if (Starts("<!--")) SkipPast("-->", "comment");
      else if (Starts("<![CDATA[")) SkipPast("]]>", "CDATA section");
      else if (Starts("<!")) SkipDeclaration();
      else if (Starts("</")) EndTag();
      else StartTag();
    }
    if (!open_.empty()) {
      // The top of the stack is the innermost open element, so that one is reported.
      const XmlElement& unclosed = elements_[open_.back()];
      Fail("<" + unclosed.QualifiedName + "> is never closed", unclosed.StartTagBegin);
    }
    if (elements_.empty()) Fail("it holds no element", 0);
    // Moves the list out, so a Scanner can be read only once.
    return std::move(elements_);
  }

private:
  // Where an editor shows the fault: line and column (in bytes) count from 1.
  [[noreturn]] void Fail(const std::string& fault, size_t offset) const {
    const std::string_view before = text_.substr(0, std::min(offset, text_.size()));
    const size_t line = std::count(before.begin(), before.end(), '\n') + 1;
    const size_t lineStart = before.rfind('\n');
    const size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    char where[96];
    std::snprintf(where, sizeof where, " (line %zu, column %zu, offset 0x%zX)", line, column, offset);
    throw EPEException(what_ + " is not well-formed XML: " + fault + where);
  }

  bool Starts(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void SkipSpace() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  }

  void SkipPast(std::string_view end, const char* what) {
    // Starting two bytes on keeps the '?' of "<?" from also serving as the start of "?>", so "<?>"
    // does not count as closed.
    size_t found = text_.find(end, at_ + 2);
    if (found == std::string_view::npos) Fail(std::string("a ") + what + " is never closed", at_);
    at_ = found + end.size();
  }

  // <!DOCTYPE ...> with an internal subset in brackets and quoted literals.
  void SkipDeclaration() {
    size_t begin = at_, depth = 0;
    char quote = 0;
    // In <!DOCTYPE a [<!ENTITY b "x>y">]> the first '>' is inside quotes and the second at depth
    // 1; only the last one ends the declaration.
    for (at_ += 2; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && depth > 0) {
        --depth;
      } else if (c == '>' && depth == 0) {
        ++at_;
        return;
      }
    }
    Fail("a declaration is never closed", begin);
  }

  std::string Name() {
    size_t begin = at_;
    while (at_ < text_.size() && !EndsName(text_[at_])) ++at_;
    if (at_ == begin) Fail("a name is missing", begin);
    return std::string(text_.substr(begin, at_ - begin));
  }

  void StartTag() {
    // Elements exist but none is open, so the root has already been closed.
    if (!elements_.empty() && open_.empty()) Fail("a second root element starts", at_);
    XmlElement element;
    element.StartTagBegin = at_++;
    element.QualifiedName = Name();
    element.NameEnd = at_;
    element.Parent = open_.empty() ? -1 : open_.back();
    for (;;) {
      // Remembers where the last name or value ended. If no space was skipped and the tag does not
      // end here, as in a="1"b="2", the next attribute is refused.
      size_t before = at_;
      SkipSpace();
      if (Starts("/>")) {
        element.Empty = true;
        at_ += 2;
        break;
      }
      if (Peek() == '>') {
        ++at_;
        break;
      }
      // Comes before the white space test so that a tag cut short is reported as such, at its own
      // start.
      if (at_ >= text_.size()) Fail("<" + element.QualifiedName + "> is cut off", element.StartTagBegin);
      if (at_ == before) Fail("an attribute must follow white space", at_);
      XmlAttribute attribute;
      attribute.Name = Name();
      SkipSpace();
      if (Peek() != '=') Fail("attribute " + attribute.Name + " has no value", at_);
      ++at_;
      SkipSpace();
      char quote = Peek();
      if (quote != '"' && quote != '\'') Fail("the value of attribute " + attribute.Name + " is not quoted", at_);
      attribute.ValueBegin = ++at_;
      // Only the same kind of quote closes the value; the other kind, or a '>', is ordinary
      // content.
      size_t close = text_.find(quote, at_);
      if (close == std::string_view::npos) Fail("the value of attribute " + attribute.Name + " is never closed", at_);
      if (text_.substr(at_, close - at_).find('<') != std::string_view::npos)
        Fail("the value of attribute " + attribute.Name + " holds '<'", at_);
      attribute.ValueEnd = close;
      at_ = close + 1;
      element.Attributes.push_back(std::move(attribute));
    }
    element.StartTagEnd = at_;
    if (element.Empty) element.EndTagBegin = element.EndTagEnd = at_;
    // Needs Parent and the full attribute list, because an xmlns declaration may follow other
    // attributes and still binds this element's own prefix.
    Resolve(element);
    elements_.push_back(std::move(element));
    // Reads the stored copy, as element has been moved from. An empty element never goes on the
    // stack, since no end tag will take it off.
    if (!elements_.back().Empty) open_.push_back(static_cast<int>(elements_.size() - 1));
  }

  void EndTag() {
    size_t begin = at_;
    at_ += 2;
    std::string name = Name();
    SkipSpace();
    if (Peek() != '>') Fail("</" + name + " is cut off", begin);
    ++at_;
    if (open_.empty()) Fail("</" + name + "> closes no element", begin);
    XmlElement& element = elements_[open_.back()];
    // Only the innermost open element can be closed, so <a><b></a> fails. Names are compared as
    // written, prefix included, not by namespace.
    if (element.QualifiedName != name) Fail("</" + name + "> closes <" + element.QualifiedName + ">", begin);
    element.EndTagBegin = begin;
    element.EndTagEnd = at_;
    open_.pop_back();
  }

  // Binds the element's prefix through its own declarations and those in scope at its parent.
  void Resolve(XmlElement& element) {
    // Works on a copy of the parent's bindings, so declarations made here reach the element and
    // its descendants but not its siblings.
    std::map<std::string, std::string> scope =
        element.Parent >= 0 ? scopes_[element.Parent]
                            : std::map<std::string, std::string>{{"xml", "http://www.w3.org/XML/1998/namespace"}};
    for (const auto& attribute : element.Attributes) {
      std::string value(text_.substr(attribute.ValueBegin, attribute.ValueEnd - attribute.ValueBegin));
      if (attribute.Name == "xmlns") scope[""] = value;
      else if (attribute.Name.rfind("xmlns:", 0) == 0) scope[attribute.Name.substr(6)] = value;
    }
    size_t colon = element.QualifiedName.find(':');
    std::string prefix = colon == std::string::npos ? "" : element.QualifiedName.substr(0, colon);
    element.LocalName = colon == std::string::npos ? element.QualifiedName : element.QualifiedName.substr(colon + 1);
    auto bound = scope.find(prefix);
    // An unprefixed name with no default namespace in scope keeps an empty Namespace; an
    // undeclared prefix is a fault.
    if (bound != scope.end()) element.Namespace = bound->second;
    else if (!prefix.empty()) Fail("the prefix " + prefix + " is not declared", element.StartTagBegin);
    scopes_.push_back(std::move(scope));
  }

  std::string_view text_;
  // A reference, so the string must outlive the Scanner; ReadXmlElements uses the Scanner up
  // within one expression.
  const std::string& what_;
  size_t at_ = 0;
  std::vector<XmlElement> elements_;
  // Indices rather than pointers, because elements_ may move its contents as it grows.
  std::vector<int> open_;
  std::vector<std::map<std::string, std::string>> scopes_;  // the bindings in scope at each element
};

}  // namespace

std::vector<XmlElement> ReadXmlElements(std::string_view text, const std::string& what) {
  return Scanner(text, what).Read();
}
