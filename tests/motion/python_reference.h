// The reference tables the motion tests check against: a Python script (NumPy, SciPy;
// scripts/setup.sh installs them) reads the cases as JSON on its input and writes the
// tables as JSON.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <vector>

// The tables the script makes of the cases; an empty object (and a test failure) when
// Python cannot make them.
QJsonObject python_reference_tables(const char* script, const QJsonObject& cases);

QJsonArray json_numbers(const std::vector<double>& values);
