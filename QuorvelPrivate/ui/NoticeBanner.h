#pragma once

// The floating card in the bottom-trailing corner of the mailbox that shows the store's notice.

#include <QWidget>

class QLabel;
class QToolButton;

class NoticeBanner : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeBanner(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QToolButton* closeButton() const { return m_close; }
    // Places the card in the bottom-trailing corner of `area`, 20 points from its edges.
    void place(const QRect& area);

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
    QToolButton* m_close;
};
