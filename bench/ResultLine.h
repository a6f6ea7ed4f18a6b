#pragma once
// One measurement's figures as a single line of JSON on standard output,
// the form bench/run reads. Keys are plain identifiers; texts carry no
// quotes or backslashes.
#include <string>

class ResultLine {
public:
    ResultLine& Add(const std::string& key, double value);
    ResultLine& Add(const std::string& key, const std::string& text);

    // Writes the line and flushes, so a reader waiting on a pipe sees it.
    void Print() const;

private:
    std::string fields;
};
