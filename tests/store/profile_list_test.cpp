/*
 * Checks the profile list by itself, with no database behind it: lookups by id and caption, and
 * what removing and clearing leave.
 */
#include "store/sec_profile_list.h"

#include <gtest/gtest.h>

namespace vantel {
namespace {

std::unique_ptr<TSecProfile> Profile(int id, const QString& caption) {
    auto p = std::make_unique<TSecProfile>();
    p->SetProfileId(id);
    p->Caption = caption;
    return p;
}

TEST(SecProfileList, LookupsTakeFirstExactMatch) {
    TSecProfileList list;
    list.Add(Profile(1, "Alpha"));
    list.Add(Profile(2, "Beta"));
    list.Add(Profile(3, "Alpha"));
    EXPECT_EQ(list.FindProfileById(2)->Caption, "Beta");
    EXPECT_EQ(list.FindProfileById(4), nullptr);
    EXPECT_EQ(list.FindProfileByCaption("Alpha")->Id(), 1);
    // Captions are compared exactly, so neither a different case nor a trailing space finds the
    // profile. A miss gives a null pointer, not an exception.
    EXPECT_EQ(list.FindProfileByCaption("alpha"), nullptr);
    EXPECT_EQ(list.FindProfileByCaption("Alpha "), nullptr);
}

TEST(SecProfileList, RemoveKeepsOrderOfTheRest) {
    TSecProfileList list;
    for (int id = 1; id <= 3; ++id) {
        list.Add(Profile(id, QString::number(id)));
    }
    list.Remove(list.FindProfileById(2));
    ASSERT_EQ(list.Count(), 2);
    // Taking 2 out of 1, 2, 3 moves 3 down to index 1, so indexes held across a removal go stale.
    EXPECT_EQ(list.ProfileAt(0)->Id(), 1);
    EXPECT_EQ(list.ProfileAt(1)->Id(), 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace vantel
