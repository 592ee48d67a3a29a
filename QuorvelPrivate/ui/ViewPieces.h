#pragma once

// The small building blocks that several screens share: field labels, the red error line, the
// product mark, the fingerprint box and the three button faces (plain, bordered, prominent).

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class DecorativeIcon;

// Sets the colour a label or button draws its text in, whichever role it draws with.
void setTextColour(QWidget* widget, const QColor& colour);

// A label above an input field.
QLabel* inputTitle(const QString& text, QWidget* parent = nullptr);

// An error line: an icon and a wrapping red message. Empty messages hide it.
class ErrorLine : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorLine(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* m_text;
};
ErrorLine* errorText(const QString& message, QWidget* parent = nullptr);

// The product mark: the envelope tile and "Quorvel".
QWidget* brand(QWidget* parent = nullptr);

// A titled box around a fingerprint that the user can select and copy.
class FingerprintBox : public QWidget
{
    Q_OBJECT
public:
    explicit FingerprintBox(QWidget* parent = nullptr);
    void set(const QString& title, const QString& fingerprint);
    QString title() const { return m_title->text(); }
    QString fingerprint() const { return m_fingerprint->text(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_fingerprint;
};

// Button faces.
void makeProminent(QPushButton* button, bool large = false);
void makeBordered(QPushButton* button);

// A label whose text the user can select and copy.
void makeSelectable(QLabel* label);
