#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The class list that the Excel and PDF tests both read: a numbering column (ASCII and Arabic-Indic), the
// names and a notes column of single words; blank rows, a duplicate, a name with extra blanks, a Latin name and
// names with the lam-alef ligature (without hamza: a printed list gives no text for the ligature, and the
// reader puts back the plain form).
struct ClassListRow
{
    QString number;
    QString name;
    QString note;
};

inline QList<ClassListRow> sampleClassList()
{
    return {
        {QStringLiteral("1"), QStringLiteral("أحمد علي حسن"), QString()},
        {QStringLiteral("2"), QStringLiteral("فاطمة الزهراء كريم"), QStringLiteral("جيد")},
        {QString(), QString(), QString()},
        {QStringLiteral("٣"), QStringLiteral("صلاح الدين يوسف"), QString()},
        {QStringLiteral("٤"), QStringLiteral("بلال محمد جاسم"), QStringLiteral("ممتاز")},
        {QStringLiteral("5"), QStringLiteral("احمد علي حسن"), QString()},
        {QStringLiteral("6"), QStringLiteral("الامين عبد الكريم"), QString()},
        {QStringLiteral("٧"), QStringLiteral("علاء حسين كاظم"), QString()},
        {QString(), QString(), QString()},
        {QStringLiteral("8"), QStringLiteral("زينب   محمد جواد"), QString()},
        {QStringLiteral("9"), QStringLiteral("Ali Hassan"), QString()},
        {QStringLiteral("10"), QStringLiteral("هدى سالم ناصر"), QStringLiteral("منقول")},
        {QStringLiteral("١١"), QStringLiteral("مصطفى كمال الملا"), QString()},
        {QStringLiteral("12"), QStringLiteral("نور الهدى عادل"), QString()},
        {QStringLiteral("13"), QStringLiteral("حيدر   علي كاظم"), QString()},
    };
}

// The names the import finds in that list, in the order it shows them.
inline QStringList sampleClassListNames()
{
    return {
        QStringLiteral("أحمد علي حسن"),     QStringLiteral("الامين عبد الكريم"), QStringLiteral("بلال محمد جاسم"),
        QStringLiteral("حيدر علي كاظم"),    QStringLiteral("زينب محمد جواد"),   QStringLiteral("صلاح الدين يوسف"),   QStringLiteral("علاء حسين كاظم"),
        QStringLiteral("فاطمة الزهراء كريم"), QStringLiteral("مصطفى كمال الملا"),  QStringLiteral("نور الهدى عادل"),
        QStringLiteral("هدى سالم ناصر"),
    };
}

// A thousand distinct three-word names (20 × 10 × 5), for the import benchmarks.
inline QStringList thousandClassListNames()
{
    const QStringList first = {QStringLiteral("علي"), QStringLiteral("حسن"), QStringLiteral("زينب"), QStringLiteral("فاطمة"),
                               QStringLiteral("أحمد"), QStringLiteral("مريم"), QStringLiteral("يوسف"), QStringLiteral("نور"),
                               QStringLiteral("كرار"), QStringLiteral("سجاد"), QStringLiteral("رقية"), QStringLiteral("حوراء"),
                               QStringLiteral("مصطفى"), QStringLiteral("حيدر"), QStringLiteral("زهراء"), QStringLiteral("عباس"),
                               QStringLiteral("سارة"), QStringLiteral("مهدي"), QStringLiteral("آمنة"), QStringLiteral("جعفر")};
    const QStringList second = {QStringLiteral("محمد"), QStringLiteral("كاظم"), QStringLiteral("جواد"), QStringLiteral("سالم"),
                                QStringLiteral("ناصر"), QStringLiteral("عادل"), QStringLiteral("كريم"), QStringLiteral("جاسم"),
                                QStringLiteral("حسين"), QStringLiteral("صادق")};
    const QStringList third = {QStringLiteral("الربيعي"), QStringLiteral("العبيدي"), QStringLiteral("الموسوي"),
                               QStringLiteral("الجبوري"), QStringLiteral("التميمي")};
    QStringList names;
    for (const QString &a : first)
        for (const QString &b : second)
            for (const QString &c : third)
                names.append(a + QLatin1Char(' ') + b + QLatin1Char(' ') + c);
    return names;
}
