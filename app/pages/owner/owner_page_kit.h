#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;
struct SeftaPageFrame;
class SeftaStateView;

// Small pieces the owner's pages share.
namespace OwnerPageKit {

// The page's content: a column at most 760 wide in the middle of the frame, inside a state view.
QWidget *centredContent(const SeftaPageFrame &frame, QWidget *page, SeftaStateView **state, QVBoxLayout **column);

// The visible, non-empty label texts under the widget, in creation order.
QStringList shownTexts(const QWidget *root);

} // namespace OwnerPageKit
