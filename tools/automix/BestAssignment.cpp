/*
 * Adds the rows one at a time to the matching held in rowOfColumn, each by a shortest augmenting
 * path over reduced costs, while the potentials u and v keep every reduced cost non-negative; way
 * records the column each column was reached from. Each row needs at least n scores, and an empty
 * matrix gives an empty result.
 */
#include "BestAssignment.h"

#include <cstddef>
#include <limits>

std::vector<int> findBestAssignment (const std::vector<std::vector<double>>& scores)
{
    // Minimises the negated scores, with potentials u (rows) and v (columns), 1-based as the
    // method is usually written; column 0 stands for "not yet assigned".
    const auto n = (int) scores.size();
    const auto infinity = std::numeric_limits<double>::infinity();
    std::vector<double> u ((std::size_t) n + 1, 0.0), v ((std::size_t) n + 1, 0.0);
    std::vector<int> rowOfColumn ((std::size_t) n + 1, 0), way ((std::size_t) n + 1, 0);

    for (int row = 1; row <= n; ++row)
    {
        // The new row sits on the spare column 0, so the search starts from it.
        rowOfColumn[0] = row;
        int column = 0;
        std::vector<double> slack ((std::size_t) n + 1, infinity);
        std::vector<bool> used ((std::size_t) n + 1, false);

        do
        {
            used[(std::size_t) column] = true;
            const auto r = rowOfColumn[(std::size_t) column];
            auto delta = infinity;
            int next = 0;

            for (int c = 1; c <= n; ++c)
            {
                if (used[(std::size_t) c])
                    continue;

                const auto reduced = -scores[(std::size_t) r - 1][(std::size_t) c - 1] - u[(std::size_t) r] - v[(std::size_t) c];

                // slack holds each free column's cheapest reduced cost from any row reached so
                // far.
                if (reduced < slack[(std::size_t) c])
                {
                    slack[(std::size_t) c] = reduced;
                    way[(std::size_t) c] = column;
                }

                if (slack[(std::size_t) c] < delta)
                {
                    delta = slack[(std::size_t) c];
                    next = c;
                }
            }

            // Shifting the potentials by the smallest slack brings at least one more column to
            // zero reduced cost, so the next step can reach it.
            for (int c = 0; c <= n; ++c)
            {
                if (used[(std::size_t) c])
                {
                    u[(std::size_t) rowOfColumn[(std::size_t) c]] += delta;
                    v[(std::size_t) c] -= delta;
                }
                else
                {
                    slack[(std::size_t) c] -= delta;
                }
            }

            column = next;
        }
        while (rowOfColumn[(std::size_t) column] != 0);

        // Walks back along way, moving each row on the path onto the column that led to it, which
        // leaves the spare column 0 free again.
        do
        {
            const auto previous = way[(std::size_t) column];
            rowOfColumn[(std::size_t) column] = rowOfColumn[(std::size_t) previous];
            column = previous;
        }
        while (column != 0);
    }

    // Converts to 0-based indices: scores {{1,3},{2,1}} give {1, 0}, a total of 5.
    std::vector<int> columnOfRow ((std::size_t) n, -1);

    for (int c = 1; c <= n; ++c)
        if (rowOfColumn[(std::size_t) c] > 0)
            columnOfRow[(std::size_t) rowOfColumn[(std::size_t) c] - 1] = c - 1;

    return columnOfRow;
}
