#pragma once

#include "core/sefta_export.h"
#include "services/student_home/student_subject_visual.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainter;

// The glyph of a subject group drawn on the icon set's 24-unit grid in the given colour: a gavel, layered ground, a
// group, a globe, a scroll, an open book, a dome, a letter with a tick, speech in two letters, a voice, a calculator, a
// cell, a flask, a bolt, a beaker, a screen, a rising chart, a head with a thought, a flag, a palette, a ball, a
// wrench, a note, a leaf, a pair of scales; the default is the open book.
namespace StudentSubjectGlyph {
SEFTA_APP_EXPORT void paint(QPainter &painter, const QRectF &rect, StudentSubjectGroup group, const QColor &color);
SEFTA_APP_EXPORT QPixmap pixmap(StudentSubjectGroup group, int size, const QColor &color, qreal devicePixelRatio = 2.0);
} // namespace StudentSubjectGlyph

// A subject's tinted tile as the student's pages show it: a square filled with the subject's colour at 10 %, corner
// radius 0.34 x side, the group's glyph in the colour at 0.54 x side in its middle (the look of SeftaIconBadge).
class SEFTA_APP_EXPORT StudentSubjectBadge : public QWidget
{
    Q_OBJECT
public:
    explicit StudentSubjectBadge(const QString &subjectName, int size = 44, QWidget *parent = nullptr);
    const StudentSubjectVisual &visual() const { return m_visual; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StudentSubjectVisual m_visual;
    int m_size;
};
