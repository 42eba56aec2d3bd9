// Writing an edit as its plan says: the file read, patched, with the new tree in its place.
#include <cstring>
#include <vector>

#include "peimage/ImageOutput.h"
#include "peimage/ResourceTree.h"
#include "peimage/ResourceUpdate.h"
#include "peimage/ResourceUpdatePlan.h"
#include "platform/LittleEndian.h"

namespace {

// The file's bytes from `from` to `to`, each patch put over the bytes it replaces.
void PutPatched(ImageOutput& out, const ResourceUpdatePlan& plan, const uint8_t* file, uint64_t from, uint64_t to) {
  uint64_t at = from;
  // A patch belongs to the range its key lies in: one that starts before `from` is not looked at,
  // even if its bytes reach past it.
  for (auto p = plan.Patches.lower_bound(from); p != plan.Patches.end() && p->first < to; ++p) {
    // A patch that starts inside bytes already put is dropped whole: after 4 bytes at 100, one
    // keyed 102 is skipped.
    if (p->first < at) continue;
    out.Put(file + at, p->first - at);
    const uint64_t count = std::min<uint64_t>(p->second.size(), to - p->first);
    out.Put(p->second.data(), count);
    at = p->first + count;
  }
  if (to > at) out.Put(file + at, to - at);
}

}  // namespace

const char* TreePlacementName(TreePlacement placement) {
  switch (placement) {
    case TreePlacement::InPlace: return "in place";
    case TreePlacement::Grown: return "grown";
    case TreePlacement::Moved: return "moved";
    case TreePlacement::NewSection: return "new section";
  }
  return "?";
}

// The tree is measured first because the plan needs its size, and its head is encoded last because
// the data entries count from the address the plan chose.
ResourceUpdate::ResourceUpdate(const TPEResourceModule& module, const ResourceUpdateOptions& options)
    : module_(module) {
  ResourceTreeLayout layout = LayOutResourceTree(module);
  const uint32_t treeSize = layout.Measure.TotalSize();
  try {
    plan_ = std::make_unique<ResourceUpdatePlan>(PlanResourceUpdate(module, treeSize, options));
  } catch (const Exception&) {
    // Runs before the rethrow, so that an error about the file itself takes the place of the
    // planning error.
    module.CheckImageFile();
    throw;
  }
  if (plan_->TreeRva != 0) {
    const uint8_t* file = module.FileBytes();
    treeHeadSize_ = layout.Measure.DataStart();
    treeHead_.reset(new uint8_t[treeHeadSize_]);
    const DirectoryStamp stamp =
        plan_->OldRoot ? RootStampOf(file + *plan_->OldRoot, module.FileSize() - *plan_->OldRoot) : DirectoryStamp{};
    // treeData_ keeps plain pointers to the entries' streams, whose bytes are read in WriteTo;
    // they must live until then.
    treeData_ = WriteDirectoryHead(*layout.Root, layout.Measure, stamp, plan_->TreeRva, treeHead_.get());
  }
}

ResourceUpdate::~ResourceUpdate() = default;

ResourceUpdateResult ResourceUpdate::WriteTo(ByteStream& target) const {
  // Later steps use absolute positions: the size is compared with the whole length, and the
  // checksum is written at its offset from the start.
  if (target.GetSize() != 0 || target.GetPosition() != 0)
    throw EPEException("An image can only be written into an empty stream");
  const ResourceUpdatePlan& plan = *plan_;
  const uint8_t* file = module_.FileBytes();
  // With SourceEnd 0x1000, a splice from 0x400 to 0x600 and a replacement of 0x300 bytes, this
  // gives 0x1100.
  const uint64_t length = plan.OutputLength();
  if (auto* memory = dynamic_cast<MemoryStream*>(&target)) memory->Reserve(static_cast<uint32_t>(length));
  ImageOutput out(target, static_cast<uint32_t>(length));
  PutPatched(out, plan, file, 0, plan.SpliceStart);
  out.ZeroUpTo(plan.SpliceStart + plan.TreeLead);
  out.Put(treeHead_.get(), treeHeadSize_);
  for (MemoryStream* data : treeData_) {
    const uint64_t start = out.Position();
    out.Put(data->Data(), data->GetSize());
    // Pads each entry to a multiple of 4 counted from its own start: 5 bytes of data take 8.
    out.ZeroUpTo(start + AlignUp(data->GetSize(), 4));
  }
  out.ZeroUpTo(plan.SpliceStart + plan.ReplacementLength);
  // Patches keyed inside the replaced range fall between the two PutPatched calls and are not
  // written.
  PutPatched(out, plan, file, plan.SpliceEnd, plan.SourceEnd);
  const bool complete = out.Finish();
  // Checked once the last byte is copied, so that a change during the copy is noticed, and ahead
  // of the length test, so that it is reported first.
  module_.CheckImageFile();
  // An entry may view another mapped file (a FILE argument): it too must have stayed as it was read.
  std::shared_ptr<const MappedFile> checked;
  for (MemoryStream* data : treeData_) {
    // Neighbouring entries often share one mapping, which need not be looked up again.
    if (checked && checked->Holds(data->Data(), data->GetSize())) continue;
    if (auto mapping = MappedFileHolding(data->Data(), data->GetSize())) {
      if (!mapping->Intact())
        throw AboutFile(mapping->Path(), EPEException("The file was changed or cut short while it was read"));
      checked = std::move(mapping);
    }
  }
  if (!complete || out.Position() != length || target.GetSize() != length)
    throw EPEException("The image could not be written: the target took " + std::to_string(target.GetSize()) +
                       " of " + std::to_string(length) + " bytes");
  const uint32_t checksum = out.Checksum();
  // Overwrites four bytes already put, so the length just verified stays the same.
  target.SetPosition(static_cast<uint32_t>(plan.ChecksumOffset));
  if (target.WriteBytes(&checksum, 4) != 4) throw EPEException("The image's checksum could not be written");
  target.SeekTo(0, FromEnd);
  return {plan.Placement, plan.OverlayShift, plan.UnreferencedOverlay};
}

ResourceUpdateResult WriteResourceUpdate(const TPEResourceModule& module, ByteStream& target,
                                         const ResourceUpdateOptions& options) {
  return ResourceUpdate(module, options).WriteTo(target);
}
