/*
 * Stores a file's bytes as one resource, converted for its type or compressed where asked.
 * MakeSetResourceEdit leaves the data in exactly one of Input and Bytes, and ApplySetResource
 * takes a non-null Input as the sign of which to use.
 */
#include "peimage/ResourceEdit.h"
#include "peimage/TypedResourceData.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Input.h"

SetResourceEdit MakeSetResourceEdit(const TypedKey& typed, const std::string& file, bool raw, bool zlib) {
  SetResourceEdit e{ParseKey(typed), {}, std::make_shared<InputBytes>(file)};
  const std::string fileName = file == "-" ? "standard input" : file;
  const InputBytes& input = *e.Input;
  if (!zlib && (raw || TypedResourceKeepsBytes(e.Key.Type, input.data(), input.size(), fileName))) return e;
  e.Bytes.assign(input.data(), input.data() + input.size());
  // This ends the life of what `input` refers to, so the copy above must come first and `input`
  // must not be used below.
  e.Input.reset();
  if (!raw) e.Bytes = TypedResourceBytes(e.Key.Type, std::move(e.Bytes), fileName);
  // Compression comes last because the typed conversion needs the plain bytes.
  if (zlib) e.Bytes = ZlibCompress(e.Bytes);
  return e;
}

void ApplySetResource(ImageEdit& edit, const SetResourceEdit& e) {
  TPEResourceModule& module = edit.Module();
  EnsureResourceSection(module);
  StoredKeys stored = ResolveKeys(module, e.Key.Type, e.Key.Name);
  WarnAboutName(edit.ImagePath(), stored.Type);
  WarnAboutName(edit.ImagePath(), stored.Name);
  const uint8_t* data = e.Input ? e.Input->data() : e.Bytes.data();
  const size_t size = e.Input ? e.Input->size() : e.Bytes.size();
  SetResource(module, stored.Type, stored.Name, e.Key.Language, data, static_cast<uint32_t>(size));
  // The input is released only after SetResource has read through `data`, which points into it.
  if (e.Input) e.Input->Release();
}
