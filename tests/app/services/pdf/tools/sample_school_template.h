#pragma once

#include <QByteArray>

// A school's stationery as a school would upload it (one A4 page): a coloured band with the school's name and phone,
// a frame, a faint round watermark and a footer band. The screenshots and the benchmark lay their pages on it.
QByteArray sampleSchoolTemplate();
