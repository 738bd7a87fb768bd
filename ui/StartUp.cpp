#include "StartUp.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCommandLineParser>
#include <QStringList>
#include <xcb/xcb.h>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Whether a Wayland compositor listens where WAYLAND_DISPLAY points (a name under
// XDG_RUNTIME_DIR, or an absolute path).
bool WaylandSocketExists(const std::string& name) {
    const std::filesystem::path socket =
        name.starts_with('/') ? std::filesystem::path(name)
                              : std::filesystem::path(Environment("XDG_RUNTIME_DIR")) / name;
    std::error_code error;
    return std::filesystem::is_socket(socket, error);
}

// Why no window could be shown, or empty when one can. The toolkit, failing to open its
// display, aborts with a core dump; an X display is therefore tried here first with the same
// library the toolkit uses, including its authorisation, which costs a few milliseconds.
std::string MissingDisplay() {
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // A platform chosen by name (offscreen, wayland, vnc, ...) is the user's to vouch for.
    if (!platform.empty() && !platform.starts_with("xcb"))
        return {};
    const std::string display = Environment("DISPLAY");
    if (!display.empty()) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool opened = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        if (opened)
            return {};
    }
    // Without a working X display a Wayland session can still show the window, unless X was asked for.
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    if (platform.empty() && !wayland.empty() && WaylandSocketExists(wayland))
        return {};
    std::string why = display.empty() ? "DISPLAY is not set" : "DISPLAY=" + display;
    if (!wayland.empty())
        why += ", WAYLAND_DISPLAY=" + wayland;
    return why;
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<int> StartUpCheck(int argc, char** argv, QString& folder) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // "-platform" and the like are refused as one unknown word, not as eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Rewrites every file of a folder in place, byte for byte: Cyrillic letters between DOS 866 and the\n"
        "\"Fargus\" and \"RUS; 7Wolf; LevCorp\" game-font encodings, and among the code pages DOS 866,\n"
        "Windows-1251 and KOI8-R. The options are chosen in the window; FOLDER, when given, is put into\n"
        "its folder field (a file stands for its folder), and nothing runs until Start is pressed."));
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder to show in the window."),
                                 QStringLiteral("[FOLDER]"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    parser.addOption(help);
    parser.addOption(version);

    if (!parser.parse(arguments)) {
        Print(stderr, QStringLiteral("glyphmill: %1 Try 'glyphmill --help'.\n").arg(parser.errorText()));
        return 2;
    }
    const QStringList positional = parser.positionalArguments();
    // One folder at most, and none beside an option that prints and ends.
    if (positional.size() > 1 || (!positional.isEmpty() && (parser.isSet(help) || parser.isSet(version)))) {
        Print(stderr, QStringLiteral("glyphmill: unexpected argument '%1': one folder at most, and none with "
                                     "--help or --version.\n")
                          .arg(positional.size() > 1 ? positional.at(1) : positional.constFirst()));
        return 2;
    }
    if (parser.isSet(help)) {
        // Before the application object exists the parser cannot know the program's name.
        Print(stdout, parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("glyphmill")));
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("glyphmill " GLYPHMILL_VERSION "\n"));
        return 0;
    }

    folder = positional.isEmpty() ? QString() : positional.constFirst();
    const std::string missing = MissingDisplay();
    if (!missing.empty()) {
        std::fprintf(stderr, "Glyphmill needs a graphical display, and none could be opened (%s).\n", missing.c_str());
        return 1;
    }
    return std::nullopt;
}
