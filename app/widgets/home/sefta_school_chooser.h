#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

class QWidget;
class SeftaModal;

// The question "which school?" of the pages that work on one school. With exactly one school the answer is that
// school at once and nothing is shown; otherwise a bottom sheet with a drag handle lists the schools (a school icon,
// the name, a chevron) under the heading "اختر المدرسة". A tap on a row closes it with that school; dismissing it
// (outside, Esc) answers none.
class SEFTA_APP_EXPORT SeftaSchoolChooser
{
public:
    static inline const QString heading = QStringLiteral("اختر المدرسة");

    // The position of the chosen school among the names, or none (also when there is no school).
    static QCoro::Task<std::optional<int>> choose(QWidget *context, QStringList schoolNames);
    // The sheet itself (rows named "schoolChoice" with the property "schoolIndex"); closes with the index as an int.
    static SeftaModal *open(QWidget *context, const QStringList &schoolNames);
};
