#ifndef MONTHS_MONTH_TABLE_HPP
#define MONTHS_MONTH_TABLE_HPP

// The month table: one fixed-width row per month, each row a NUL-terminated name.

constexpr int MONTH_COUNT = 12;     // months, and rows of the table
constexpr int MONTH_NAME_SIZE = 10; // characters in a row, the NUL included

// Copies names[i] into table[i] for every month. A name too long for its row is cut
// to MONTH_NAME_SIZE - 1 characters, so that no row ever spills into the next; a
// name that fits is copied with its NUL and the rest of the row is left as it was.
void fill_month_table(char (&table)[MONTH_COUNT][MONTH_NAME_SIZE],
                      const char *const (&names)[MONTH_COUNT]);

#endif
