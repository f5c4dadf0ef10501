#pragma once
// The 500 x 500 panel with logo, product name, version, web link and legal
// notice, shown by the start-up splash screen and by the about box.

#include "ui/kit/base_dialog.h"

#include <QSplashScreen>
#include <QString>
#include <QWidget>

class View_SimpleImage;
class ViewFileLink;
class ViewLabel;

class BaseAboutSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 500;

    explicit BaseAboutSplash(QWidget* parent = nullptr, const QString& logo_path = QString());

    void set_app_name(const QString& name);
    void set_version(const QString& version);
    // The web address the link shows and opens.
    void set_link_url(const QString& url);

    View_SimpleImage* logo = nullptr;
    ViewLabel* name = nullptr;
    ViewLabel* version = nullptr;
    ViewFileLink* link = nullptr;
    ViewLabel* notice = nullptr;
};

class SplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    explicit SplashScreen(const QString& logo_path = QString());

    BaseAboutSplash* panel = nullptr;
};

class DialogAbout : public BaseDialogWidget {
    Q_OBJECT
public:
    explicit DialogAbout(QWidget* parent = nullptr, const QString& title = QString(),
                         const QString& logo_path = QString());

    BaseAboutSplash* panel = nullptr;
};
