#pragma once

#include "core/sefta_export.h"
#include "services/distinguished/distinguished_students_service.h"
#include "services/documents/live_stream.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

// One distinguished student's round photo: a person icon until the photo has arrived, and when there is none or it
// could not be loaded; otherwise the photo cut to the circle (with a thin gold ring when asked).
class SEFTA_APP_EXPORT DistinguishedPhoto : public QLabel
{
    Q_OBJECT
public:
    DistinguishedPhoto(QString imageId, int diameter, bool ring, QWidget *parent = nullptr);
    bool hasPhoto() const { return m_hasPhoto; }
    // The photo bytes as shown (drawn into the circle); invalid bytes keep the icon.
    void showPhoto(const QByteArray &bytes);

signals:
    void photoLoaded();

private:
    void showIcon();

    int m_diameter;
    bool m_ring;
    bool m_hasPhoto = false;
};

// The average as the board writes it: exactly two decimals and "%".
SEFTA_APP_EXPORT QString seftaDistinguishedAverage(double average);

// One student's card as both boards draw it: the round photo at the start, then a column with the name in bold and,
// for a year of 1 or more, "سنة التخرج: " and the year. The caller adds the average (and any action) to the parts.
struct SEFTA_APP_EXPORT DistinguishedCardParts
{
    QWidget *card = nullptr;
    QHBoxLayout *row = nullptr;
    QVBoxLayout *texts = nullptr;
};
SEFTA_APP_EXPORT DistinguishedCardParts seftaDistinguishedCard(const DistinguishedStudent &student, int photoDiameter, QWidget *parent);

// The school's board as its students see it: nothing while there is no entry; else the heading "طلابنا المتميزون"
// and one card per student (photo, name, graduation year, average), highest average first, live.
class SEFTA_APP_EXPORT DistinguishedStudentsBoard : public QWidget
{
    Q_OBJECT
public:
    explicit DistinguishedStudentsBoard(QString schoolId, QWidget *parent = nullptr);
    void showStudents(const QList<DistinguishedStudent> &students);
    const QList<DistinguishedStudent> &students() const { return m_students; }

private:
    QVBoxLayout *m_column = nullptr;
    QList<DistinguishedStudent> m_students;
    StreamSubscription m_sub;
};
