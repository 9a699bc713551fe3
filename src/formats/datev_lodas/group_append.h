#ifndef CONVERTER_FORMATS_DATEV_LODAS_GROUP_APPEND_H_
#define CONVERTER_FORMATS_DATEV_LODAS_GROUP_APPEND_H_

// One file's data going into its group: a file that fails part-way gives
// nothing, so unless the append is committed, its group is left as before
// it, or removed if the file made it.

#include <cstdint>

#include "formats/datev_lodas/group_store.h"
#include "formats/datev_lodas/summary_spool.h"

namespace converter::formats::datev_lodas {

class GroupAppend {
 public:
  /// Finds the group of `key`, or inserts it; on a failure to insert, the
  /// store is unchanged.
  GroupAppend(GroupStore& groups, SummarySpool& spool, const EntryHeaderView& key);
  /// Rolls back unless committed.
  ~GroupAppend();

  GroupAppend(const GroupAppend&) = delete;
  GroupAppend& operator=(const GroupAppend&) = delete;

  Group& group() const { return *group_; }
  /// Whether the group was made for this file.
  bool new_group() const { return new_group_; }

  /// Keeps what was appended.
  void commit() { committed_ = true; }

 private:
  GroupStore& groups_;
  SummarySpool& spool_;
  Group* group_;
  bool new_group_;
  std::uint64_t size_before_ = 0;
  bool committed_ = false;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_GROUP_APPEND_H_
