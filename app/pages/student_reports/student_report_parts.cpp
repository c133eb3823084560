/*
 * Builds what the two student reports have in common. twoColumnTable turns label and value pairs
 * into a PDF table without a header row, and addChrome frames a page with its app bar, refresh
 * button and scrolling area, returning the pieces for the page to fill and connect.
 */
#include "pages/student_reports/student_report_parts.h"

#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QFrame>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace StudentReportParts {

SeftaPdfTable twoColumnTable(const QList<QPair<QString, QString>> &rows, const TwoColumns &form)
{
    SeftaPdfTable t;
    t.showHeader = false;
    t.columns = {SeftaPdfColumn{QString(), 0, form.labelWeight, form.labelAlign, {}},
                 SeftaPdfColumn{QString(), 0, form.valueWeight, form.valueAlign, {}}};
    t.bodySize = form.size;
    t.borderWidth = form.border;
    t.paddingH = form.paddingH;
    t.paddingV = form.paddingV;
    for (const auto &[label, value] : rows) {
        SeftaPdfCell key(label);
        SeftaPdfCell shown(value);
        (form.boldLabel ? key : shown).bold = true;
        t.rows.append({key, shown});
    }
    return t;
}

Chrome addChrome(QWidget *page, const QString &title)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The state view is built around the scrolling area and then becomes the framed content, so a
    // page switches between loading, error and content through state.
    auto *state = new SeftaStateView(scroll);
    state->setObjectName(QStringLiteral("state"));
    const SeftaPageFrame frame = SeftaPageFrame::wrap(page, new SeftaAppBar(title), state);
    Chrome c;
    c.state = state;
    c.layout = frame.layout;
    c.bar = frame.appBar;
    c.scroll = scroll;
    c.refresh = new QToolButton(c.bar);
    c.refresh->setObjectName(QStringLiteral("refresh"));
    c.refresh->setText(QStringLiteral("⟳"));
    c.refresh->setToolTip(QStringLiteral("تحديث"));
    // The button is placed by hand inside the bar, not by a layout: it spans 8 to 44 pixels both
    // ways.
    c.refresh->setGeometry(8, 8, 36, 36);
    return c;
}

} // namespace StudentReportParts
