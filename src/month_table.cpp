#include "month_table.hpp"

void fill_month_table(char (&table)[MONTH_COUNT][MONTH_NAME_SIZE],
                      const char *const (&names)[MONTH_COUNT])
{
    for (int i = 0; i < MONTH_COUNT; ++i) {
        const char *name = names[i];
        char *row = table[i];
        int n = 0;
        for (; n < MONTH_NAME_SIZE - 1 && name[n] != '\0'; ++n)
            row[n] = name[n];
        row[n] = '\0';
    }
}
