#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "month_table.hpp"

namespace {

constexpr char MARKER = '#'; // what every byte holds before a fill
constexpr int GUARD = 16;

// A table with guard bytes on both sides, everything set to MARKER, so that a fill
// shows both what it wrote and what it left alone, inside the table and out.
struct GuardedTable {
    char before[GUARD];
    char table[MONTH_COUNT][MONTH_NAME_SIZE];
    char after[GUARD];

    GuardedTable() { std::memset(this, MARKER, sizeof *this); }

    // True when no byte outside the table was written.
    bool guards_intact() const
    {
        return std::string(before, GUARD) == std::string(GUARD, MARKER) &&
               std::string(after, GUARD) == std::string(GUARD, MARKER);
    }
};

static_assert(sizeof(GuardedTable) == 2 * GUARD + MONTH_COUNT * MONTH_NAME_SIZE,
              "guards must sit right against the table");

// Expects row to hold want (at most MONTH_NAME_SIZE - 1 characters) and its NUL,
// and every character after the NUL to be untouched.
void expect_row(const char (&row)[MONTH_NAME_SIZE], const std::string &want, int index)
{
    SCOPED_TRACE("row " + std::to_string(index));
    const auto len = want.size();
    EXPECT_EQ(std::string(row, len), want);
    EXPECT_EQ(row[len], '\0');
    EXPECT_EQ(std::string(row + len + 1, MONTH_NAME_SIZE - len - 1),
              std::string(MONTH_NAME_SIZE - len - 1, MARKER));
}

const char *const MONTHS[MONTH_COUNT] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

TEST(FillMonthTable, CopiesEachNameIntoItsOwnRowAndNothingMore)
{
    GuardedTable t;
    fill_month_table(t.table, MONTHS);

    // Among them "May" leaves six characters of its row alone, and "September"
    // fills its row exactly without reaching into "October"'s.
    for (int i = 0; i < MONTH_COUNT; ++i)
        expect_row(t.table[i], MONTHS[i], i);
    EXPECT_TRUE(t.guards_intact());
}

// Every row gets a name of the given length; rows keep the first
// MONTH_NAME_SIZE - 1 characters of a longer one.
class FillMonthTableLength : public ::testing::TestWithParam<int> {};

TEST_P(FillMonthTableLength, KeepsEveryNameInsideItsRow)
{
    const int length = GetParam();
    const std::string name(static_cast<std::size_t>(length), 'x');
    const char *names[MONTH_COUNT];
    for (auto &entry : names)
        entry = name.c_str();

    GuardedTable t;
    fill_month_table(t.table, names);

    const std::string kept = name.substr(0, MONTH_NAME_SIZE - 1);
    for (int i = 0; i < MONTH_COUNT; ++i)
        expect_row(t.table[i], kept, i);
    EXPECT_TRUE(t.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Lengths, FillMonthTableLength, ::testing::Values(0, 1, 8, 9, 10, 11, 64),
                         [](const auto &p) { return "length_" + std::to_string(p.param); });

} // namespace
