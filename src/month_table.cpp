#include "month_table.hpp"

void fill_month_table(char (&table)[MONTH_COUNT][MONTH_NAME_SIZE],
                      const char *const (&names)[MONTH_COUNT])
{
    for (int i = 0; i < MONTH_COUNT; ++i) {
        const char *name = names[i];
        char *row = table[i];
        // Stop one short of the row's end, so that the NUL always lands inside the row.
        int len = 0;
        for (; len < MONTH_NAME_SIZE - 1 && name[len] != '\0'; ++len) {
            row[len] = name[len];
        }
        row[len] = '\0';
    }
}
