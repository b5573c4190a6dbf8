#pragma once

#include <QString>

class QWidget;

// The window's modal boxes, behind an interface so tests can see caption
// and text without a modal loop.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A modal box with a text, a caption and an OK button, no icon.
    virtual void MessageBox(const QString& text, const QString& caption) = 0;
    // The application's standard display for errors no handler catches.
    virtual void ShowException(const QString& message) = 0;
};

// Real modal boxes: no icon for the program's own messages, the error icon
// and the application title for the standard exception display.
class QtDialogs : public IDialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr);
    void MessageBox(const QString& text, const QString& caption) override;
    void ShowException(const QString& message) override;

private:
    QWidget* m_parent;
};
