#include "widgets/brand/read_more_text.h"

#include "widgets/brand/full_text_sheet.h"
#include "widgets/brand/sefta_clamped_text.h"

#include <QPushButton>
#include <QVBoxLayout>

ReadMoreText::ReadMoreText(const QString &text, const QString &title, int maxLines, std::optional<QFont> style,
                           std::function<void()> onReadMore, QWidget *parent)
    : QWidget(parent), m_fullText(text), m_title(title), m_onReadMore(std::move(onReadMore))
{
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_text = new SeftaClampedText(text, maxLines, this);
    if (style) {
        // The given style laid over the surrounding one.
        m_text->setFont(style->resolve(font()));
    }
    column->addWidget(m_text);
    m_button = new QPushButton(readMoreLabel, this);
    m_button->setProperty("seftaVariant", QStringLiteral("text"));
    m_button->setStyleSheet(QStringLiteral("QPushButton { min-height: 30px; padding: 0 6px; font-size: 13px; color: #7C3AED; }"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->hide();
    column->addWidget(m_button, 0, Qt::AlignLeading);
    connect(m_button, &QPushButton::clicked, this, [this]() {
        if (m_onReadMore)
            m_onReadMore();
        else
            FullTextSheet::open(this, m_fullText, m_title);
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool ReadMoreText::isReadMoreShown() const
{
    return !m_button->isHidden();
}

int ReadMoreText::heightForWidth(int width) const
{
    int h = m_text->heightForWidth(width);
    if (m_text->isTruncatedAt(width))
        h += 2 + m_button->sizeHint().height();
    return h;
}

void ReadMoreText::updateButton(int width)
{
    const bool needed = m_text->isTruncatedAt(width);
    if (needed != isReadMoreShown()) {
        m_button->setVisible(needed);
        updateGeometry();
    }
}

void ReadMoreText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateButton(width());
}

#include "moc_read_more_text.cpp"
