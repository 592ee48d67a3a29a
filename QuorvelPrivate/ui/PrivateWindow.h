#pragma once

// The one window: titled "Quorvel", identified as "private-mail", with the "Posta" menu whose
// "Eşlerle eşitle" is the same action as the toolbar's refresh button.

#include "common/Timings.h"

#include <QMainWindow>

class PrivateStore;
class PrivateView;
class QApplication;

class PrivateWindow : public QMainWindow
{
    Q_OBJECT
public:
    PrivateWindow(PrivateStore* store, Timings timings = {}, QWidget* parent = nullptr);

    PrivateView* view() const { return m_view; }

private:
    PrivateView* m_view;
};

namespace PrivateAppearance {
// The light appearance, whatever the desktop's theme: one style and one light palette.
void apply(QApplication& application);
} // namespace PrivateAppearance
