#pragma once

#include <vector>

/**
    The one-to-one assignment of rows to columns of a square matrix of scores that makes their
    sum the largest (the Hungarian method, O(n^3)): element r of the result is row r's column.
    Deterministic: among equal sums, the first the method meets.
*/
std::vector<int> findBestAssignment (const std::vector<std::vector<double>>& scores);
