// The exam committee's shared visuals offscreen: where the backdrop's blobs and mark lie for a value and a size, the
// pulse, the header card's growth and sheen and the cards' entrance with motion, and every one of them standing still
// where there is no motion (the offscreen platform, reduced motion asked for).
#include "widgets/committee/exam_committee_visuals.h"
#include "widgets/common/sefta_motion.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

class TestCommitteeVisuals : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        SeftaMotion::setForced(std::nullopt);
        SeftaMotion::setReducedMotionForTests(std::nullopt);
    }

    void blobs()
    {
        const QSizeF page(1000, 700);
        using B = ExamCommitteeAnimatedBackground;
        // The first blob: 80 above the top and 90 past the right edge at v = 0, 62 and 60 at v = 1.
        QCOMPARE(B::blobsAt(page, 0)[0].circle.top(), -80.0);
        QCOMPARE(page.width() - B::blobsAt(page, 0)[0].circle.right(), -90.0);
        QCOMPARE(B::blobsAt(page, 1)[0].circle.top(), -62.0);
        QCOMPARE(page.width() - B::blobsAt(page, 1)[0].circle.right(), -60.0);
        QCOMPARE(B::blobsAt(page, 0)[0].circle.width(), 260.0);
        QCOMPARE(B::blobsAt(page, 0)[1].circle.width(), 300.0);
        // The third moves only up and down, 18 lower at v = 0.5 than at 0 or 1.
        const QRectF third0 = B::blobsAt(page, 0)[2].circle, thirdHalf = B::blobsAt(page, 0.5)[2].circle, third1 = B::blobsAt(page, 1)[2].circle;
        QCOMPARE(third0.left(), 380.0);
        QCOMPARE(thirdHalf.left(), 380.0);
        QVERIFY(std::abs(thirdHalf.top() - third0.top() - 18) < 1e-9);
        QVERIFY(std::abs(third1.top() - third0.top()) < 1e-9);
        QCOMPARE(B::blobsAt(page, 0)[2].strength, 0.07);
        // The mark: 240 on a narrow page, 620 on a wide one, 0.78 x width between.
        QCOMPARE(B::markRect(QSizeF(300, 500)).width(), 240.0);
        QCOMPARE(B::markRect(QSizeF(800, 500)).width(), 620.0);
        QCOMPARE(B::markRect(QSizeF(500, 500)).width(), 390.0);
        QCOMPARE(B::markRect(QSizeF(500, 500)).center(), QPointF(250, 250));
    }

    void stillWithoutMotion()
    {
        // Offscreen: nothing moves, and nothing waits to be seen.
        ExamCommitteeAnimatedBackground page(new QLabel("x"));
        ExamCommitteeHeroCard hero("لجنة", "المدارس المرتبطة: ", 0);
        auto *reveal = new ExamCommitteeReveal(new QLabel("بطاقة"), 120);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(reveal);
        page.show();
        hero.show();
        host.show();
        QVERIFY(!page.drifting());
        QVERIFY(!hero.sweeping());
        QVERIFY(!hero.pulseIcon()->pulsing());
        QVERIFY(!hero.graphicsEffect());
        QVERIFY(reveal->revealed());
        QVERIFY(!reveal->content()->graphicsEffect());
        // A count of 0 shows "0" over "مدرسة".
        QCOMPARE(hero.countText(), QStringLiteral("0"));

        // Reduced motion asked for: still, even where motion would run.
        SeftaMotion::setForced(true);
        SeftaMotion::setReducedMotionForTests(true);
        QVERIFY(!SeftaMotion::allowed());
        ExamCommitteePulseIcon calm(SeftaIcon::Checklist, Qt::blue, Qt::white, 64);
        calm.show();
        QVERIFY(!calm.pulsing());
        QCOMPARE(calm.pulseScale(), 1.0);
    }

    void motion()
    {
        SeftaMotion::setForced(true);
        ExamCommitteeAnimatedBackground page(new QLabel("x"));
        page.resize(800, 600);
        page.show();
        QVERIFY(page.drifting());
        ExamCommitteePulseIcon pulse(SeftaIcon::Checklist, Qt::blue, Qt::white, 64);
        pulse.show();
        QVERIFY(pulse.pulsing());
        double low = 2, high = 0;
        for (int i = 0; i < 60; ++i) {
            QTest::qWait(25);
            low = std::min(low, pulse.pulseScale());
            high = std::max(high, pulse.pulseScale());
        }
        QVERIFY(low >= 0.96 - 1e-9 && high <= 1.06 + 1e-9);
        QVERIFY(high - low > 0.05);   // it does move
        QCOMPARE(ExamCommitteeHeroCard::sheenOffset(400, 0), -160.0);
        QCOMPARE(ExamCommitteeHeroCard::sheenOffset(400, 1), 500.0);

        ExamCommitteeHeroCard hero("لجنة", "نص", 3);
        hero.resize(600, 160);
        hero.show();
        QVERIFY(hero.sweeping());
        QVERIFY(hero.graphicsEffect());   // growing from 93 %
        QTRY_VERIFY_WITH_TIMEOUT(!hero.graphicsEffect(), 2000);
        hero.hide();
        hero.show();
        QVERIFY(!hero.graphicsEffect());   // once

        // A reveal with delay 0 starts at once; one of 300 ms waits; one removed before its delay does nothing.
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *now = new ExamCommitteeReveal(new QLabel("أول"), 0);
        auto *later = new ExamCommitteeReveal(new QLabel("ثان"), 300);
        QPointer<ExamCommitteeReveal> gone = new ExamCommitteeReveal(new QLabel("ثالث"), 200);
        layout->addWidget(now);
        layout->addWidget(later);
        layout->addWidget(gone);
        host.show();
        QVERIFY(later->content()->graphicsEffect());   // held invisibly in place
        QTRY_VERIFY_WITH_TIMEOUT(now->revealed(), 200);
        QVERIFY(!later->revealed());
        delete gone.data();
        QTRY_VERIFY_WITH_TIMEOUT(later->revealed(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!later->content()->graphicsEffect(), 1500);
        QTest::qWait(250);   // the removed reveal's delay passes without harm
        QCOMPARE(ExamCommitteeReveal::listDelay(0), 0);
        QCOMPARE(ExamCommitteeReveal::listDelay(3), 105);
        QCOMPARE(ExamCommitteeReveal::listDelay(8), 280);
        QCOMPARE(ExamCommitteeReveal::listDelay(20), 280);
    }
};

QTEST_MAIN(TestCommitteeVisuals)
#include "test_committee_visuals.moc"
