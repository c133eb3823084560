#include "widgets/common/sefta_status_chip.h"

#include "widgets/common/sefta_layout_kit.h"
#include "style/sefta_text_sizes.h"

#include <QLabel>

QLabel *seftaStatusChip(const QString &text, QWidget *parent, SeftaStatus status)
{
    const SeftaStatusColors colours = SeftaTheme::status(status);
    QLabel *chip = seftaTextLabel(text, parent, SeftaTextSize::small, QFont::Bold);
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                            .arg(SeftaTheme::css(colours.onContainer), SeftaTheme::css(colours.container)));
    return chip;
}
