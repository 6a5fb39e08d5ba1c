/*
 * Checks the order, the counts and the array of an ncDynamicVector through insertion, deletion,
 * resizing and clearing, and the byte counts RequestSize gives for an array. The elements are
 * addresses in the static array slots, so a pointer identifies its element and there is nothing to
 * free per element. Contents turns a vector into a std::vector for comparison.
 */
#include "support/nc_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace seatkeeper::support {
namespace {

using Vector = ncDynamicVector<int*>;

int slots[8];
int* Item(int i) {
    return &slots[i];
}

std::vector<int*> Contents(const Vector& vector) {
    // Length and ActiveCount must agree, or the copy below would take in slots that hold no
    // element.
    EXPECT_EQ(vector.Length(), vector.ActiveCount());
    return std::vector<int*>(vector.Items(), vector.Items() + vector.Length());
}

TEST(DynamicVectorTest, AddAndInsertKeepOrder) {
    Vector vector;
    vector.Add(Item(1));
    vector.Add(Item(3));
    vector.Insert(1, Item(2));
    vector.Insert(0, Item(0));
    vector.Insert(4, Item(4));   // at the end
    vector.Insert(99, Item(5));  // beyond the end: appended
    EXPECT_EQ(Contents(vector),
              (std::vector<int*>{Item(0), Item(1), Item(2), Item(3), Item(4), Item(5)}));
}

TEST(DynamicVectorTest, DeleteKeepsTheOrderOfTheRest) {
    Vector vector;
    for (int i = 0; i < 4; ++i) {
        vector.Add(Item(i));
    }
    vector.Delete(1);
    EXPECT_EQ(Contents(vector), (std::vector<int*>{Item(0), Item(2), Item(3)}));
    vector.Delete(2);
    EXPECT_EQ(Contents(vector), (std::vector<int*>{Item(0), Item(2)}));
    vector.Delete(2);  // not below the length: nothing happens
    EXPECT_EQ(Contents(vector), (std::vector<int*>{Item(0), Item(2)}));
}

TEST(DynamicVectorTest, DeleteOfTheLastElementLeavesNoArray) {
    Vector vector;
    vector.Add(Item(0));
    // Removing the last element gives up the array itself, although Resize refuses a size of zero.
    vector.Delete(0);
    EXPECT_EQ(vector.Items(), nullptr);
    EXPECT_EQ(vector.Length(), 0u);
    EXPECT_EQ(vector.ActiveCount(), 0u);
    vector.Add(Item(1));  // usable again
    EXPECT_EQ(Contents(vector), (std::vector<int*>{Item(1)}));
}

TEST(DynamicVectorTest, ResizeToNoSlotsFailsAndChangesNothing) {
    Vector vector;
    vector.Add(Item(0));
    int** items = vector.Items();
    // The refusal must come before the array is touched: the same pointer and element are expected
    // afterwards.
    EXPECT_FALSE(vector.Resize(0));
    EXPECT_EQ(vector.Items(), items);
    EXPECT_EQ(Contents(vector), (std::vector<int*>{Item(0)}));
}

TEST(DynamicVectorTest, ResizeSmallerDropsTheTailAndLowersTheCount) {
    Vector vector;
    for (int i = 0; i < 3; ++i) {
        vector.Add(Item(i));
    }
    EXPECT_TRUE(vector.Resize(2));
    EXPECT_EQ(Contents(vector), (std::vector<int*>{Item(0), Item(1)}));
}

TEST(DynamicVectorTest, ClearThroughTheBaseReleasesTheArrayAndTheCount) {
    Vector vector;
    vector.Add(Item(0));
    vector.Add(Item(1));
    ncVector<int*>& base = vector;
    // The count has to fall to 0 together with the array; a count left at 2 would point at slots
    // that are gone.
    base.Clear();
    EXPECT_EQ(vector.Items(), nullptr);
    EXPECT_EQ(vector.Length(), 0u);
    EXPECT_EQ(vector.ActiveCount(), 0u);
    EXPECT_FALSE(base.Probe(Item(0)));
}

TEST(DynamicVectorTest, DestroyingThroughTheBaseReleasesTheArray) {
    // Leak checking of the sanitizer build catches an array that is not released.
    ncVector<int*>* vector = new Vector;
    // Gives the vector an array, so that the deletion below has something to release.
    static_cast<Vector*>(vector)->Add(Item(0));
    // Deleting through the base type needs a virtual destructor; without one the behaviour is
    // undefined.
    delete vector;
}

TEST(RequestSizeTest, SizesBeyond32BitsAskForTheLargestSize) {
    struct Case {
        uint64_t count;
        uint64_t elementSize;
        size_t expected;
    } cases[] = {
        {0, 4, 0},
        {3, 4, 12},
        {0x3FFFFFFF, 4, 0xFFFFFFFC},
        {0x40000000, 4, SIZE_MAX},
        {0xFFFFFFFF, 1, 0xFFFFFFFF},
        {0x100000000, 1, SIZE_MAX},
        {0x80000000, 2, SIZE_MAX},
    };
    for (const Case& c : cases) {
        // A product that needs more than 32 bits becomes SIZE_MAX, a request no allocator can
        // meet, instead of wrapping to a small size. 0x3FFFFFFF elements of 4 bytes give
        // 0xFFFFFFFC; one element more gives 0x100000000 and so SIZE_MAX.
        EXPECT_EQ(RequestSize(c.count, c.elementSize), c.expected)
            << c.count << " x " << c.elementSize;
    }
}

}  // namespace
}  // namespace seatkeeper::support
