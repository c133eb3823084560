// The official letter's preview card: at every card size its text lies inside the frame of the school's stationery
// (the sample stationery's frame: 20, 125, 555 × 680 points on A4), the subject clear of the frame's top border and
// the signature clear of its bottom border, the message above the signature.
#include "widgets/pdf/official_letter_preview.h"

#include <QApplication>
#include <QtTest>

class TestOfficialLetterPreview : public QObject
{
    Q_OBJECT
private slots:
    void textStaysInsideTheFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("longText");
        for (int width : {280, 420, 640}) {
            QTest::addRow("%d, short", width) << width << false;
            QTest::addRow("%d, long", width) << width << true;
        }
    }

    void textStaysInsideTheFrame()
    {
        QFETCH(int, width);
        QFETCH(bool, longText);
        OfficialLetterPreview preview;
        preview.resize(width, preview.heightForWidth(width));
        const QString subject = longText ? QStringLiteral("طلب تزويد المدرسة بالكتب المنهجية للعام الدراسي الجديد وتوزيعها على الطلاب") : QStringLiteral("طلب");
        QString message = QStringLiteral("نود إعلامكم بأن الدوام الرسمي سيبدأ يوم الأحد. ");
        if (longText)
            message = message.repeated(40);
        preview.setLetter(subject, message, QStringLiteral("عبد الله كاظم علي"), QStringLiteral("2026/01/31"));
        const double w = preview.width();
        const double h = preview.height();
        const QRectF frame(20 / 595.0 * w, 125 / 842.0 * h, 555 / 595.0 * w, 680 / 842.0 * h);
        const OfficialLetterPreview::Boxes boxes = preview.textBoxes();
        const double clearance = 4;

        QVERIFY2(boxes.subject.top() >= frame.top() + clearance, qPrintable(QStringLiteral("subject at %1, frame at %2").arg(boxes.subject.top()).arg(frame.top())));
        QVERIFY(boxes.subject.height() > 0);
        QVERIFY2(boxes.signature.bottom() <= frame.bottom() - clearance,
                 qPrintable(QStringLiteral("signature ends at %1, frame at %2").arg(boxes.signature.bottom()).arg(frame.bottom())));
        for (const QRectF &box : {boxes.subject, boxes.date, boxes.message, boxes.signature}) {
            QVERIFY(box.left() >= frame.left() + clearance);
            QVERIFY(box.right() <= frame.right() - clearance);
        }
        QVERIFY(boxes.date.top() >= boxes.subject.bottom());
        QVERIFY(boxes.message.top() >= boxes.date.bottom());
        QVERIFY(boxes.message.bottom() <= boxes.signature.top());
    }
};

QTEST_MAIN(TestOfficialLetterPreview)
#include "test_official_letter_preview.moc"
