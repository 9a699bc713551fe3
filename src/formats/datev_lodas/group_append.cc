/*
 * Finds or creates a file's group and notes its spool size, so that destruction without a commit
 * can cut the spool back or remove the new group.
 */
#include "formats/datev_lodas/group_append.h"

namespace converter::formats::datev_lodas {

GroupAppend::GroupAppend(GroupStore& groups, SummarySpool& spool, const EntryHeaderView& key)
    : groups_(groups), spool_(spool), group_(groups.get_for_change(key)) {
  new_group_ = group_ == nullptr;
  if (new_group_) group_ = &groups_.insert(EntryHeader::from_view(key));
  size_before_ = group_->spool.size();
}

GroupAppend::~GroupAppend() {
  if (committed_) return;
  if (new_group_) {
    // Must come first: remove_last destroys the group that owns this spool.
    spool_.discard(group_->spool);
    groups_.remove_last();
  } else {
    spool_.cut_back(group_->spool, size_before_);
  }
}

}  // namespace converter::formats::datev_lodas
