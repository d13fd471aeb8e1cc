#pragma once

#include "datetime.h"

#include <QStringList>

#include <vector>

namespace bench {

struct Sample {
    int phase;
    TDateTime time;
    double value;
};

// n samples of an inspection, one a second: a rise, a wait, a long check and a short judge.
std::vector<Sample> makeSamples(int n);

// chart <n> <runs> <budget s> <subject>...: full replot and append+replot of each subject
// (veskaro, qcustomplot, qtcharts), the subjects taking turns.
int runChart(const QStringList &args);
// plot <results.jsonl> <out.png>: the replot times against N as a picture.
int runPlot(const QStringList &args);

} // namespace bench
