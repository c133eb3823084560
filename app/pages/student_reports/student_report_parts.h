#pragma once

#include "core/sefta_export.h"

#include "services/pdf/sefta_pdf_document.h"

#include <QList>
#include <QPair>
#include <QString>

class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;
class SeftaAppBar;
class SeftaStateView;

// Pieces the two student reports share.
namespace StudentReportParts {

// A borderless-header table of (label, value) rows in two columns of the given weights (the first at the right);
// one of the two cells is bold.
struct SEFTA_APP_EXPORT TwoColumns {
    double labelWeight = 1;
    double valueWeight = 2;
    SeftaPdfAlign labelAlign = SeftaPdfAlign::Right;
    SeftaPdfAlign valueAlign = SeftaPdfAlign::Right;
    bool boldLabel = true;       // else the value is bold
    double size = 10;
    double border = 0.5;
    double paddingH = 6;
    double paddingV = 6;
};
SeftaPdfTable twoColumnTable(const QList<QPair<QString, QString>> &rows, const TwoColumns &form);

// The frame of a report page (the kit's page frame): the app bar with a refresh button ("تحديث") at its end, and the
// scrolling area below inside a state view (loading, failed), which shows the scrolling area until told otherwise;
// the page adds what goes under it to the layout.
struct SEFTA_APP_EXPORT Chrome {
    QVBoxLayout *layout = nullptr;
    SeftaAppBar *bar = nullptr;
    QToolButton *refresh = nullptr;
    QScrollArea *scroll = nullptr;
    SeftaStateView *state = nullptr;
};
SEFTA_APP_EXPORT Chrome addChrome(QWidget *page, const QString &title);

} // namespace StudentReportParts
