#include "Unit1.h"

#include "LiveDisplay.h"
#include "TComPort.h"
#include "TComSetupDialog.h"
#include "ui_Unit1.h"

#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QScreen>

#include <chrono>
#include <exception>
#include <map>

namespace {

constexpr std::chrono::milliseconds kTimer1Interval{1000};
constexpr std::chrono::milliseconds kTimer3Interval{300000};
// A reading older than this is not stored: the device has gone quiet.
constexpr std::chrono::seconds kFreshFor{10};

// The window's frame around the client area, as the form was laid out.
constexpr QSize kOuterSize{627, 708};

Ui::TForm1* SetUp(Ui::TForm1* form, QWidget* window)
{
    form->setupUi(window);
    return form;
}

// The colour the style fills a group box with, read off the box drawn
// without its children.
QColor InteriorColour(QWidget& box)
{
    box.ensurePolished();
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(box.palette().color(QPalette::Window));
    box.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image.pixelColor(box.width() - 8, box.height() - 8);
}

// The password box shows every character as "*", as the form asks; a style
// sheet would do it too but would also take the box off the window's font.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void SetTextColour(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

QTimer* NamedTimer(const char* name, QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    // On the interval itself: a coarse timer may tick 5 % early or late and
    // rounds five minutes to whole seconds.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

} // namespace

TForm1::TForm1(std::unique_ptr<IDialogs> dialogs, QWidget* parent, const QString& journalDirectory)
    : QWidget(parent)
    , ui(SetUp(new Ui::TForm1, this))
    , m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(this))
    , m_ComPort1(new TComPort(this))
    , m_Timer1(NamedTimer("Timer1", this))
    , m_Timer3(NamedTimer("Timer3", this))
    , m_port(*m_ComPort1)
    , m_timer1Switch(*m_Timer1)
    , m_activity(*ui->ListBox1)
    , m_link(m_port, m_timer1Switch, FormatSettings::FromSystem())
    , m_linkOnForm(*m_dialogs, *ui->EditTH, *ui->EditTL, m_link.Settings())
    , m_thresholds(m_link)
    , m_cycles(journalDirectory)
    , m_schedule(
          m_cycles, *m_Timer3, [this] { return CurrentReading(); }, [this] { return TypedConnection(); },
          ScheduleRules{kFreshFor})
{
    m_ComPort1->setObjectName(QStringLiteral("ComPort1"));
    m_link.AddObserver(m_linkOnForm);
    m_link.AddObserver(m_steady);
    ApplyLooks();
    ui->ComLed1->Bind(*m_ComPort1, TComLed::Signal::Conn);
    ui->ComLed2->Bind(*m_ComPort1, TComLed::Signal::Tx);
    ui->ComLed3->Bind(*m_ComPort1, TComLed::Signal::Rx);
    ConnectHandlers();
    m_Timer1->setInterval(kTimer1Interval);
    m_Timer3->setInterval(kTimer3Interval);
}

TForm1::~TForm1() = default;

void TForm1::ApplyLooks()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::ToolTipBase));
    ui->content->setPalette(background);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(kOuterSize.width() / 2, kOuterSize.height() / 2));
    }

    PaintLiveBackgrounds();

    // Colours through the palette: a style sheet would change the font.
    SetTextColour(*ui->Label6, QColor(128, 0, 128));
    SetTextColour(*ui->Label6temp, Qt::blue);
    SetTextColour(*ui->Label7time, Qt::red);
    auto* stars = new StarPasswordStyle;
    stars->setParent(this);
    ui->Edit_password->setStyle(stars);

    // Screen readers announce each group by its own title and each
    // indicator by its name and whether it is lit.
    InstallTComLedAccessibility();
    for (QGroupBox* box : ui->content->findChildren<QGroupBox*>())
        box->setAccessibleName(box->title().trimmed());

    // Labels size themselves to their captions, as the form was drawn.
    for (QLabel* label : ui->content->findChildren<QLabel*>())
        label->adjustSize();
}

// The live labels and the indicators change every second. Painting their
// own background, in the colour of the box around them, spares repainting
// that group box each time.
void TForm1::PaintLiveBackgrounds()
{
    std::map<QWidget*, QColor> interiors;
    for (QWidget* live : {static_cast<QWidget*>(ui->Label6temp), static_cast<QWidget*>(ui->Label7time),
                          static_cast<QWidget*>(ui->Label7date), static_cast<QWidget*>(ui->ComLed1),
                          static_cast<QWidget*>(ui->ComLed2), static_cast<QWidget*>(ui->ComLed3)}) {
        QWidget* box = live->parentWidget();
        auto interior = interiors.find(box);
        if (interior == interiors.end())
            interior = interiors.emplace(box, InteriorColour(*box)).first;
        QPalette fill = live->palette();
        fill.setColor(QPalette::Window, interior->second);
        live->setPalette(fill);
        live->setAutoFillBackground(true);
    }
}

void TForm1::ConnectHandlers()
{
    connect(m_Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    connect(&m_cycles, &CycleWorker::Line, this, [this](const QString& line) { m_activity.Append(line); });
    connect(&m_cycles, &CycleWorker::Finished, this, [this] { m_activity.CycleEnded(); });
    connect(&m_schedule, &LoggingSchedule::ReadingKept, this, [this](const QString& failure) {
        if (!failure.isEmpty())
            AppendHeading(m_activity, failure);
    });
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(ui->Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(m_ComPort1, &TComPort::RxChar, this, &TForm1::ComPort1RxChar);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(m_Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ui->ButtonWriteTH, &QPushButton::clicked, this, &TForm1::ButtonWriteTHClick);
    connect(ui->ButtonWriteTL, &QPushButton::clicked, this, &TForm1::ButtonWriteTLClick);
    connect(ui->ButtonReadTH, &QPushButton::clicked, this, &TForm1::ButtonReadTHClick);
    connect(ui->ButtonReadTL, &QPushButton::clicked, this, &TForm1::ButtonReadTLClick);
    connect(ui->Button_connexion_bdd, &QPushButton::clicked, this, &TForm1::Button_connexion_bddClick);
    connect(ui->Button_fermeture_bdd, &QPushButton::clicked, this, &TForm1::Button_fermeture_bddClick);
    connect(ui->Button_clear, &QPushButton::clicked, this, &TForm1::Button_clearClick);
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        m_exceptionShowing = true;
        m_dialogs->ShowException(QString::fromUtf8(error.what()));
        m_exceptionShowing = false;
    }
}

void TForm1::Button7Click()
{
    Guarded([this] {
        m_ComPort1->SetConnected(true);
        ui->Button7->setEnabled(false);
        ui->Button8->setEnabled(true);
        ui->Button6->setEnabled(false);
        ui->GroupBoxThermostat->setEnabled(true);
        m_link.ClearPending();
        m_link.ForgetLastTemperature();
        m_steady.Forget();
        m_timer1Switch.SetEnabled(true);
        m_schedule.Stop();
        ui->GroupBox_MySQL->setEnabled(true);
        ui->Button_connexion_bdd->setEnabled(true);
        ui->Button_fermeture_bdd->setEnabled(false);
    });
}

void TForm1::Button8Click()
{
    m_ComPort1->SetConnected(false);
    ui->Button7->setEnabled(true);
    ui->Button8->setEnabled(false);
    ui->Button6->setEnabled(true);
    m_schedule.Stop();
    ui->GroupBoxThermostat->setEnabled(false);
    ui->GroupBox_MySQL->setEnabled(false);
}

void TForm1::Button6Click() { ShowSetupDialog(*m_ComPort1, this); }

void TForm1::Button_clearClick() { m_activity.Clear(); }

void TForm1::ComPort1RxChar(int count) { m_link.BytesArrived(count); }

void TForm1::Timer1Timer()
{
    // While the standard error box is up (a vanished device, say), ticks
    // refresh the clock but send nothing, so boxes never stack up.
    Guarded(
        [this] { RefreshLiveLabels(Timer1Tick(m_link, !m_exceptionShowing, &QDateTime::currentDateTime)); });
}

void TForm1::RefreshLiveLabels(const LiveTexts& texts)
{
    // The labels grow to their text but do not shrink back by a pixel or two
    // each second, which would make the group box behind them repaint.
    const auto show = [](QLabel* label, const QString& text) {
        label->setText(text);
        const QSize wanted = label->sizeHint();
        if (wanted.width() > label->width() || wanted.height() > label->height())
            label->resize(wanted.expandedTo(label->size()));
    };
    show(ui->Label6temp, texts.temperature);
    show(ui->Label7time, texts.time);
    show(ui->Label7date, texts.date);
}

void TForm1::ButtonWriteTHClick() { m_thresholds.WriteThreshold(Threshold::TH, ui->EditTH->text()); }
void TForm1::ButtonWriteTLClick() { m_thresholds.WriteThreshold(Threshold::TL, ui->EditTL->text()); }
void TForm1::ButtonReadTHClick()
{
    Guarded([this] { m_thresholds.RequestReadTH(); });
}
void TForm1::ButtonReadTLClick()
{
    Guarded([this] { m_thresholds.RequestReadTL(); });
}

ConnectionParams TForm1::TypedConnection() const
{
    // A typed box wins; an empty one takes the value of the client's option
    // files ([client] and [vorlane]), which also bring the port and TLS.
    ConnectionParams params{ui->Edit_host->text(), ui->Edit_user->text(), ui->Edit_password->text(),
                            ui->Edit_database->text()};
    params.defaultFilesGroup = QStringLiteral("vorlane");
    return params;
}

LatestReading TForm1::CurrentReading() const
{
    return ReadingFrom(m_steady, m_link.Settings(), m_thermostat.Current());
}

void TForm1::Button_connexion_bddClick()
{
    ui->Button_connexion_bdd->setEnabled(false);
    ui->Button_fermeture_bdd->setEnabled(true);
    // Logging stopped and started again while a cycle still runs: this
    // reading waits in the journal and Timer3 starts when that cycle ends.
    m_schedule.Begin();
}

// A tick while the previous cycle still waits on the server starts no
// second cycle; its reading waits in the journal for the next one.
void TForm1::Timer3Timer() { m_schedule.Tick(); }

void TForm1::Button_fermeture_bddClick()
{
    m_schedule.Stop();
    ui->Button_connexion_bdd->setEnabled(true);
    ui->Button_fermeture_bdd->setEnabled(false);
}
