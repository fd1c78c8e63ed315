// The list operations on folder-spec and filter-rule lists. Disposal is
// checked by the leak checker of the sanitizer builds as well as by the
// states asserted here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FilterLists.h"
#include "FolderPath.h"
#include "MacMemory.h"

namespace {

// A one-level stored reference (the volume root itself) named `name`.
Handle MakePath(const std::string& name) {
  // The characters start at byte 22 and take two bytes each: "Alpha" gives 16 + 6 + 10 = 32 bytes,
  // the empty name 22.
  SInt32 size = SInt32(16 + 6 + 2 * name.size());
  Handle h = NewHandleClear(size);
  // Both writers dereference the handle at each call and go through memcpy, so no aligned access
  // is assumed at offsets such as 22.
  auto put32 = [&](size_t at, SInt32 v) { std::memcpy(*h + at, &v, 4); };
  auto put16 = [&](size_t at, UInt16 v) { std::memcpy(*h + at, &v, 2); };
  put32(0, size);
  put32(4, 1);
  put32(8, 16);
  put32(12, 16);
  put16(20, UInt16(name.size()));
  for (size_t i = 0; i < name.size(); ++i) put16(22 + 2 * i, UInt16(name[i]));
  return h;
}

// A null handle gives the same empty string as an empty one, so tests that care about null must
// check it separately.
std::string Bytes(Handle h) { return h ? std::string(*h, size_t(GetHandleSize(h))) : std::string(); }

// There is no bounds check, and the pointer lasts only until the list's block moves or is resized.
// Callers therefore fetch it again for each access.
FolderSpec* At(Handle list, SInt32 i) { return reinterpret_cast<FolderSpec*>(*list) + i; }

// A list of `names`, entry i with volume ID 100 + i and its own reference.
Handle MakeList(std::initializer_list<const char*> names) {
  Handle list = nullptr;
  UInt32 volume = 100;
  for (const char* n : names) {
    SInt32 i = AppendFolderSpec(&list);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_GE(i, 0);
    At(list, i)->VolumeID = volume++;
    At(list, i)->Name.length = UInt16(std::strlen(n));
    for (size_t k = 0; k < std::strlen(n); ++k) At(list, i)->Name.unicode[k] = UniChar(n[k]);
    // The entry owns this reference from here on; DisposeFolderSpecList releases it with the list.
    At(list, i)->pathH = MakePath(n);
  }
  return list;
}

}  // namespace

// Equal bytes behind different handles show a deep copy. A shared handle would be disposed of
// twice, once with each list.
TEST(FilterLists, CopyGivesEveryEntryItsOwnReference) {
  Handle list = MakeList({"Alpha", "Beta"});
  At(list, 1)->SpecFlags = 4;
  Handle copy = CopyFolderSpecList(list);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(FolderSpecCount(copy), 2);
  for (SInt32 i = 0; i < 2; ++i) {
    EXPECT_NE(At(copy, i)->pathH, At(list, i)->pathH);
    EXPECT_EQ(Bytes(At(copy, i)->pathH), Bytes(At(list, i)->pathH));
    EXPECT_EQ(At(copy, i)->VolumeID, At(list, i)->VolumeID);
  }
  EXPECT_EQ(At(copy, 1)->SpecFlags, 4);
  DisposeFolderSpecList(list);  // the copy's references stay whole
  EXPECT_TRUE(ValidFolderPath(At(copy, 0)->pathH));
  DisposeFolderSpecList(copy);
  EXPECT_EQ(CopyFolderSpecList(nullptr), nullptr);
  DisposeFolderSpecList(nullptr);
}

TEST(FilterLists, ClearingReferencesDisposesOfNothing) {
  Handle list = MakeList({"A", "B"});
  // The handles are saved first, since clearing the entries would otherwise lose the only pointers
  // to them.
  Handle a = At(list, 0)->pathH, b = At(list, 1)->pathH;
  ClearFolderSpecPathHandles(list);
  EXPECT_EQ(At(list, 0)->pathH, nullptr);
  EXPECT_EQ(At(list, 1)->pathH, nullptr);
  EXPECT_TRUE(ValidFolderPath(a));  // still ours to dispose of
  DisposeHandle(a);
  DisposeHandle(b);
  DisposeFolderSpecList(list);
}

TEST(FilterLists, SetPathOutsideTheListDisposesOfTheReference) {
  Handle list = MakeList({"A", "B"});
  // The references made by MakeList go first, so that storing new ones at 0 and 1 below leaks
  // nothing.
  for (SInt32 i = 0; i < 2; ++i) DisposeHandle(At(list, i)->pathH);
  ClearFolderSpecPathHandles(list);
  struct Case {
    SInt32 index;
    bool stored;
  } cases[] = {{-1, false}, {2, false}, {7, false}, {0, true}, {1, true}};
  std::string before = Bytes(list);
  for (const Case& c : cases) {
    Handle path = MakePath("X");
    SetFolderSpecPathHandle(list, c.index, path);
    if (c.stored) {
      EXPECT_EQ(At(list, c.index)->pathH, path);
    }
  }
  // An index outside the list must not make it grow.
  EXPECT_EQ(GetHandleSize(list), Size(before.size()));
  SetFolderSpecPathHandle(nullptr, 0, MakePath("Y"));  // a missing list takes nothing
  DisposeFolderSpecList(list);
}

TEST(FilterLists, FindMatchesVolumeAndReferenceTogether) {
  Handle list = MakeList({"Docs", "Music", "Docs"});
  // `docs` is a separate handle with the same bytes as the list's entries, so a match has to
  // compare contents, not handles.
  Handle docs = MakePath("Docs"), other = MakePath("Other");
  EXPECT_EQ(FindFolderSpecByPath(list, 100, docs), 0);
  // Entries 0 and 2 hold equal references; only volume 102 picks out the second. Volume 101
  // belongs to "Music", so the next look-up fails.
  EXPECT_EQ(FindFolderSpecByPath(list, 102, docs), 2);
  EXPECT_EQ(FindFolderSpecByPath(list, 101, docs), -1);
  EXPECT_EQ(FindFolderSpecByPath(list, 100, other), -1);
  EXPECT_EQ(FindFolderSpecByPath(list, 100, nullptr), -1);
  EXPECT_EQ(FindFolderSpecByPath(nullptr, 100, docs), -1);
  // The comma expression disposes of the reference and then yields null for the entry, which keeps
  // its name and volume.
  At(list, 0)->pathH = (DisposeHandle(At(list, 0)->pathH), nullptr);  // a name-only entry
  EXPECT_EQ(FindFolderSpecByPath(list, 100, docs), -1);
  DisposeHandle(docs);
  DisposeHandle(other);
  DisposeFolderSpecList(list);
}

TEST(FilterLists, RemovingShiftsTheLaterEntriesAndDropsUnnamedOnes) {
  // The volumes are 100 to 103 in order, so after the unnamed 101 and 103 go, "C" is recognised at
  // index 1 by its 102.
  Handle list = MakeList({"A", "", "C", ""});
  RemoveUnnamedFolderSpecs(list);
  ASSERT_EQ(FolderSpecCount(list), 2);
  EXPECT_EQ(At(list, 1)->VolumeID, 102u);
  // Index 2 was valid before the unnamed entries went, but now equals the count and is refused.
  EXPECT_FALSE(RemoveFolderSpec(list, 2));
  EXPECT_TRUE(RemoveFolderSpec(list, 0));
  ASSERT_EQ(FolderSpecCount(list), 1);
  EXPECT_EQ(At(list, 0)->VolumeID, 102u);
  // The reference must move along with its shifted entry; disposing of the wrong one would show
  // here.
  EXPECT_TRUE(ValidFolderPath(At(list, 0)->pathH));
  DisposeFolderSpecList(list);
}

TEST(FilterLists, RuleListsAppendRemoveAndCopy) {
  Handle rules = nullptr;
  for (SInt32 k = 1; k <= 3; ++k) {
    // Value-initialising clears the unused pattern characters too, so the byte comparison below
    // works on defined contents.
    FilterRule r{};
    r.Kind = k;
    r.Pattern.length = 1;
    r.Pattern.unicode[0] = UniChar('a' + k);
    ASSERT_TRUE(AppendFilterRule(&rules, r));
  }
  ASSERT_EQ(FilterRuleCount(rules), 3);
  Handle copy = CopyFilterRuleList(rules);
  EXPECT_NE(copy, rules);
  EXPECT_EQ(Bytes(copy), Bytes(rules));
  EXPECT_TRUE(RemoveFilterRule(rules, 0));
  // Two rules are left, of kinds 2 and 3, so index 2 is now past the end and nothing may be
  // removed.
  EXPECT_FALSE(RemoveFilterRule(rules, 2));
  ASSERT_EQ(FilterRuleCount(rules), 2);
  EXPECT_EQ(reinterpret_cast<FilterRule*>(*rules)[0].Kind, 2);
  EXPECT_EQ(reinterpret_cast<FilterRule*>(*rules)[1].Kind, 3);
  // Removing from the original must leave the copy's three rules alone.
  EXPECT_EQ(FilterRuleCount(copy), 3);
  EXPECT_EQ(CopyFilterRuleList(nullptr), nullptr);
  EXPECT_EQ(FilterRuleCount(nullptr), 0);
  // Rule lists are released with a plain DisposeHandle, unlike folder-spec lists, whose entries
  // own references.
  DisposeHandle(rules);
  DisposeHandle(copy);
}
