// Growing long card lists in steps, as the register opens a grade of 5 sections and 625 students: each turn of
// the event loop makes about 8 ms of cards and adds them to their section's list. Side by side in one run,
// rounds interleaved with the order alternating:
//  - box: each list a QVBoxLayout, each turn's cards joining it as one block (the register before);
//  - column: each list a SeftaCardColumn, each card appended as it is made (the register now);
// measured: the longest gap of the event loop (a 5 ms timer) until every card is placed, and the total time.
// No backend: the cards are made from generated students, shaped like the register's cards.

#include "widgets/common/sefta_card_column.h"
#include "../support/bench_measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

using bench::median;

namespace {

constexpr int sections = 5;
constexpr int perSection = 125;

// A student card like the register's: the last-seen dot, the name and account lines, the record menu, and a row
// of contact actions.
QWidget *studentCard(int i)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("studentCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    auto *head = new QHBoxLayout;
    auto *dot = new QLabel(QStringLiteral("●"));
    dot->setStyleSheet(QStringLiteral("color: #16a34a;"));
    head->addWidget(dot);
    auto *names = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("طالب رقم %1 بن محمد بن علي").arg(i));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    names->addWidget(title);
    auto *lines = new QLabel(QStringLiteral("اليوزر: st%1\nالحساب: منشأ\nآخر ظهور: 01/12/2026 - 10:%2").arg(i).arg(i % 60, 2, 10, QLatin1Char('0')));
    lines->setWordWrap(true);
    names->addWidget(lines);
    head->addLayout(names, 1);
    head->addWidget(new QToolButton);
    layout->addLayout(head);
    auto *actions = new QHBoxLayout;
    actions->addWidget(new QPushButton(QStringLiteral("اتصال بولي الأمر")));
    actions->addWidget(new QPushButton(QStringLiteral("واتساب")));
    actions->addWidget(new QPushButton(QStringLiteral("تعديل رقم الهاتف")));
    actions->addWidget(new QPushButton(i % 3 ? QStringLiteral("العنوان: البصرة - الجزائر") : QStringLiteral("إضافة عنوان الطالب")));
    actions->addStretch(1);
    layout->addLayout(actions);
    return card;
}

struct Result
{
    double worstGap = 0;
    double totalMs = 0;
};

// Opens one grade in the window: 5 section lists filled in turns; `useColumn` picks the list kind.
Result openGrade(bool useColumn)
{
    QScrollArea window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.setWidgetResizable(true);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    window.setWidget(page);
    window.resize(1280, 720);
    QList<QPointer<QWidget>> lists;
    for (int s = 0; s < sections; ++s) {
        auto *box = new QWidget;
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(new QLabel(QStringLiteral("الشعبة: %1").arg(s + 1)));
        QWidget *list = nullptr;
        if (useColumn) {
            list = new SeftaCardColumn;
        } else {
            list = new QWidget;
            (new QVBoxLayout(list))->setContentsMargins(0, 0, 0, 0);
        }
        boxLayout->addWidget(list);
        column->addWidget(box);
        lists << list;
    }
    column->addStretch(1);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    double last = 0, worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, now - last);
        last = now;
    });
    ticker.start();

    int next = 0;
    bool done = false;
    QTimer turn;
    turn.setSingleShot(true);
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        int section = next / perSection;
        QList<QWidget *> made;
        auto join = [&] {
            if (made.isEmpty())
                return;
            QWidget *list = lists.at(section);
            if (useColumn) {
                static_cast<SeftaCardColumn *>(list)->appendCards(made);
            } else {
                auto *block = new QWidget;
                auto *blockLayout = new QVBoxLayout(block);
                blockLayout->setContentsMargins(0, 0, 0, 0);
                blockLayout->setSpacing(static_cast<QVBoxLayout *>(list->layout())->spacing());
                for (QWidget *card : std::as_const(made))
                    blockLayout->addWidget(card);
                list->layout()->addWidget(block);
            }
            made.clear();
        };
        while (next < sections * perSection) {
            if (next / perSection != section) {
                join();
                section = next / perSection;
            }
            made << studentCard(next++);
            if (useColumn)
                join();   // each card joins at once: the turn's time holds its showing and measuring
            if (t.nsecsElapsed() >= 8'000'000)
                break;
        }
        join();
        if (next < sections * perSection)
            turn.start();
        else
            done = true;
    });
    turn.start();
    // Until every card is made and the window has laid them out and drawn them.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    Result r;
    r.totalMs = double(clock.nsecsElapsed()) / 1e6;
    r.worstGap = worst;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<double> gaps[2], totals[2];
    constexpr int rounds = 7;
    for (int round = 0; round <= rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const bool useColumn = (round + k) % 2 == 1;
            const Result r = openGrade(useColumn);
            if (round > 0) { // the first round warms fonts and styles
                gaps[useColumn] << r.worstGap;
                totals[useColumn] << r.totalMs;
            }
        }
    const double gapBox = median(gaps[0]), gapColumn = median(gaps[1]);
    std::printf("a grade of %d sections and %d cards filled in 8 ms turns (median of %d, interleaved)\n", sections, sections * perSection, rounds);
    std::printf("  longest event-loop gap   box layout %7.1f ms   card column %7.1f ms   ratio %5.2fx   goal: column < 50 ms: %s\n",
                gapBox, gapColumn, gapColumn / std::max(0.001, gapBox), gapColumn < 50 ? "met" : "NOT met");
    std::printf("  until every card is in   box layout %7.1f ms   card column %7.1f ms   ratio %5.2fx\n", median(totals[0]),
                median(totals[1]), median(totals[1]) / std::max(0.001, median(totals[0])));
    return 0;
}
