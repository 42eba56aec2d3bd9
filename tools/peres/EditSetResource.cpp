#include "peimage/ResourceEdit.h"
#include "peimage/TypedResourceData.h"
#include "tools/peres/EditList.h"
#include "tools/peres/Input.h"

SetResourceEdit MakeSetResourceEdit(const TypedKey& typed, const std::string& file, bool raw, bool zlib) {
  SetResourceEdit e{ParseKey(typed), ReadInput(file)};
  if (!raw) e.Bytes = TypedResourceBytes(e.Key.Type, std::move(e.Bytes), file == "-" ? "standard input" : file);
  if (zlib) e.Bytes = ZlibCompress(e.Bytes);
  return e;
}

void ApplySetResource(ImageEdit& edit, const SetResourceEdit& e) {
  TPEResourceModule& module = edit.Module();
  EnsureResourceSection(module);
  StoredKeys stored = ResolveKeys(module, e.Key.Type, e.Key.Name);
  WarnAboutName(stored.Type);
  WarnAboutName(stored.Name);
  SetResource(module, stored.Type, stored.Name, e.Key.Language, e.Bytes.data(), static_cast<uint32_t>(e.Bytes.size()));
}
