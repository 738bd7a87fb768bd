/*
 * Turns the core's finished English messages into the window's language by recognising their
 * wording, so that the core itself needs no Qt. CoreText walks a message from left to right and
 * consumes it piece by piece against a table of regular expressions, copying separators as they
 * come and the remainder once no piece fits. The preview takes another path: PreviewSummaryText
 * splits its line into counted groups and hands their names to DetectionWords, which also serves
 * DetectionText. Lookups use the CoreWords translation context, where a missing translation yields
 * the English text.
 */
#include "CoreWords.h"

#include <iterator>
#include <vector>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {

// One sentence or clause of the core's messages: the English text it matches, where each group is
// a variable part (a count, a reason, a date), and the text it becomes, with the groups as %1, %2.
// Where the English has singular and plural forms, the text is the plural one; a piece without a
// translation is left exactly as the core wrote it.
// A counted text (its first group the count, written %n) takes the plural form of its count.
struct TPiece {
    // A regular expression, not plain text, hence the escaped brackets and full stops. It has no
    // leading ^, because CoreText matches it at a position within the message.
    const char* pattern;
    // Both the key of the translation and the test for whether there is one: CoreText compares
    // what the lookup returns with this English text. It needs as many placeholders as the pattern
    // has groups, with %n counting as one.
    const char* text;
    bool counted = false;
};

// The order matters: CoreText takes the first entry that matches, so a narrower wording must stand
// before a wider one. "not sure: A or B" also fits the last "not sure" pattern, which would take
// "A or B" as one part and leave the "or" in English. The lookaheads demand that a clause ends
// there without consuming its separator: "binary" matches in "binary; would fail" but not in
// "binary data".
const TPiece kPieces[] = {
    {"Directory Succesfully Converted!", QT_TRANSLATE_NOOP("CoreWords", "Directory Succesfully Converted!")},
    {"Some problems 8\\(\\(", QT_TRANSLATE_NOOP("CoreWords", "Some problems 8((")},
    {"Selected directory is Wrong!", QT_TRANSLATE_NOOP("CoreWords", "Selected directory is Wrong!")},
    {"Directory is Empty!", QT_TRANSLATE_NOOP("CoreWords", "Directory is Empty!")},
    {"Directory is busy: another conversion is running in it!",
     QT_TRANSLATE_NOOP("CoreWords", "Directory is busy: another conversion is running in it!")},
    // A run refused before it begins.
    {"Nothing can be converted: the byte value to replace is empty\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Nothing can be converted: the byte value to replace is empty.")},
    {"Nothing can be converted: the byte value to replace, \"(.*)\", is not a number\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Nothing can be converted: the byte value to replace, \"%1\", is not a number.")},
    {"Nothing can be converted: the folder cannot be written \\(([^)]*)\\)\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Nothing can be converted: the folder cannot be written (%1).")},
    {"Conversion stopped: (\\d+) of (\\d+) files converted\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Conversion stopped: %1 of %2 files converted.")},
    {"Directory converted with errors: (\\d+) of (\\d+) files failed!",
     QT_TRANSLATE_NOOP("CoreWords", "Directory converted with errors: %1 of %2 files failed!")},
    // A run whose every file was skipped; why follows in the question's words.
    {"Nothing was converted: the folder's only file was skipped\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Nothing was converted: the folder's only file was skipped.")},
    {"Nothing was converted: all (\\d+) files were skipped\\.",
     QT_TRANSLATE_N_NOOP("CoreWords", "Nothing was converted: all %n files were skipped."), true},
    {"1 file was skipped\\.", QT_TRANSLATE_NOOP("CoreWords", "1 file was skipped.")},
    {"(\\d+) files were skipped\\.", QT_TRANSLATE_NOOP("CoreWords", "%1 files were skipped.")},
    {"The folder could not be saved to disk: ([^.]*)\\.",
     QT_TRANSLATE_NOOP("CoreWords", "The folder could not be saved to disk: %1.")},
    {"The folder's history cannot be trusted \\((.*)\\): no original kept\\.",
     QT_TRANSLATE_NOOP("CoreWords", "The folder's history cannot be trusted (%1): no original kept.")},
    {"The folder's history cannot be trusted \\((.*)\\): nothing was undone\\.",
     QT_TRANSLATE_NOOP("CoreWords", "The folder's history cannot be trusted (%1): nothing was undone.")},
    {"Cannot keep the originals \\((.*)\\): no original kept\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Cannot keep the originals (%1): no original kept.")},
    {"Less than 5 % of the disk free: no original kept\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Less than 5 % of the disk free: no original kept.")},
    {"Less than 5 % of the disk or its inodes free: the rest converted without keeping originals\\.",
     QT_TRANSLATE_NOOP("CoreWords",
                       "Less than 5 % of the disk or its inodes free: the rest converted without keeping originals.")},
    {"Cannot write the journal \\((.*)\\): the rest converted without keeping originals\\.",
     QT_TRANSLATE_NOOP("CoreWords", "Cannot write the journal (%1): the rest converted without keeping originals.")},
    // The undo's question and its final message, clause by clause.
    {"Undo the run of ([^(]*) \\((.*), 1 file\\)\\?", QT_TRANSLATE_NOOP("CoreWords", "Undo the run of %1 (%2, 1 file)?")},
    {"Undo the run of ([^(]*) \\((.*), (\\d+) files\\)\\?",
     QT_TRANSLATE_NOOP("CoreWords", "Undo the run of %1 (%2, %3 files)?")},
    {"Run undone: 1 file restored", QT_TRANSLATE_NOOP("CoreWords", "Run undone: 1 file restored")},
    {"Run undone: (\\d+) files restored", QT_TRANSLATE_NOOP("CoreWords", "Run undone: %1 files restored")},
    {"Run not fully undone: 1 file restored", QT_TRANSLATE_NOOP("CoreWords", "Run not fully undone: 1 file restored")},
    {"Run not fully undone: (\\d+) files restored",
     QT_TRANSLATE_NOOP("CoreWords", "Run not fully undone: %1 files restored")},
    {", (\\d+) changed since the run and kept as it is",
     QT_TRANSLATE_NOOP("CoreWords", ", %1 changed since the run and kept as it is")},
    {", (\\d+) without a kept original and kept as it is",
     QT_TRANSLATE_NOOP("CoreWords", ", %1 without a kept original and kept as it is")},
    {", (\\d+) deleted since the run and not restored",
     QT_TRANSLATE_NOOP("CoreWords", ", %1 deleted since the run and not restored")},
    {", (\\d+) whose kept original does not match the run's record and kept as it is",
     QT_TRANSLATE_NOOP("CoreWords", ", %1 whose kept original does not match the run's record and kept as it is")},
    {", (\\d+) could not be restored \\(undo again to finish\\)",
     QT_TRANSLATE_NOOP("CoreWords", ", %1 could not be restored (undo again to finish)")},
    // Start's question before a run, part by part; a code page's name ends where its part does.
    {"(\\d+) of (\\d+) files? (?:was|were) converted already by the runs? of (.+?) with these options",
     QT_TRANSLATE_NOOP("CoreWords", "%1 of %2 files were converted already by the runs of %3 with these options")},
    {"(\\d+) of (\\d+) files? looks? like (.+?) already(?=; |\\.$)",
     QT_TRANSLATE_NOOP("CoreWords", "%1 of %2 files look like %3 already")},
    {"(\\d+) of (\\d+) files? (?:does|do) not look like (.+?)(?=; |\\.$)",
     QT_TRANSLATE_NOOP("CoreWords", "%1 of %2 files do not look like %3")},
    {"(\\d+) of (\\d+) files? would lose letters(?=; |\\.$)",
     QT_TRANSLATE_NOOP("CoreWords", "%1 of %2 files would lose letters")},
    {"(\\d+) looks? like (.+?) already(?=; |\\.$)", QT_TRANSLATE_NOOP("CoreWords", "%1 look like %2 already")},
    {"(\\d+) (?:does|do) not look like (.+?)(?=; |\\.$)", QT_TRANSLATE_NOOP("CoreWords", "%1 do not look like %2")},
    {"(\\d+) would lose letters(?=; |\\.$)", QT_TRANSLATE_NOOP("CoreWords", "%1 would lose letters")},
    // The preview's warnings and notes on a file.
    {"already in the target(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "already in the target")},
    {"not the source(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "not the source")},
    {"UTF-8 would be corrupted(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "UTF-8 would be corrupted")},
    {"binary(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "binary")},
    {"nothing to convert(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "nothing to convert")},
    {"would fail(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "would fail")},
    {"would lose letters(?=; |$)", QT_TRANSLATE_NOOP("CoreWords", "would lose letters")},
    {"converted already by the run of ([^;]+)", QT_TRANSLATE_NOOP("CoreWords", "converted already by the run of %1")},
    // Why a file stays out of a conversion to one target from the encoding detected in it.
    {"ASCII only: nothing to convert", QT_TRANSLATE_NOOP("CoreWords", "ASCII only: nothing to convert")},
    {"not sure: an 8-bit text in none of the known encodings",
     QT_TRANSLATE_NOOP("CoreWords", "not sure: an 8-bit text in none of the known encodings")},
    {"not sure: ([^;]+?) or ([^;]+)", QT_TRANSLATE_NOOP("CoreWords", "not sure: %1 or %2")},
    {"not sure: ([^;]+)", QT_TRANSLATE_NOOP("CoreWords", "not sure: %1")},
    {"stopped", QT_TRANSLATE_NOOP("CoreWords", "stopped")},
};

// The compiled forms of kPieces at the same indexes, so that Patterns()[i] belongs to kPieces[i].
// They are built on the first call and kept, which spares compiling the whole table for each
// message.
const std::vector<QRegularExpression>& Patterns() {
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> list;
        for (const TPiece& piece : kPieces)
            list.emplace_back(QString::fromUtf8(piece.pattern));
        return list;
    }();
    return patterns;
}

// The translation of a fixed text, with its parts; the English as it is while none is installed.
QString Translated(const char* text, const QStringList& parts = {}) {
    QString result = QCoreApplication::translate("CoreWords", text);
    // Each arg call fills the lowest-numbered placeholder in the text, even one that an earlier
    // part brought in. The callers pass at most one part, so a second call never meets such a
    // placeholder.
    for (const QString& part : parts)
        result = result.arg(part);
    return result;
}

// Peels a name layer by layer: a fixed word is translated whole, a known prefix or suffix is taken
// off and the rest goes through this function again, and other names keep their wording apart from
// an " or ". So "already DOS 866 or Fargus" becomes the translation of "already %1", filled with
// the two layout names and the translated word between them.
QString DetectionWords(const QString& name) {
    const struct {
        const char* english;
        const char* text;
    } words[] = {
        {"empty", QT_TRANSLATE_NOOP("CoreWords", "empty")},
        {"binary", QT_TRANSLATE_NOOP("CoreWords", "binary")},
        {"unknown 8-bit", QT_TRANSLATE_NOOP("CoreWords", "unknown 8-bit")},
        {"would fail", QT_TRANSLATE_NOOP("CoreWords", "would fail")},
    };
    for (const auto& word : words)
        if (name == QLatin1String(word.english))
            return Translated(word.text);
    // The 8 is the length of "already " with its space, and the 17 below is that of " (not the
    // source)" with its leading space. Each number must change together with its English words.
    if (name.startsWith(QLatin1String("already ")))
        return Translated(QT_TRANSLATE_NOOP("CoreWords", "already %1"), {DetectionWords(name.mid(8))});
    if (name.endsWith(QLatin1String(" (not the source)")))
        return Translated(QT_TRANSLATE_NOOP("CoreWords", "%1 (not the source)"), {DetectionWords(name.chopped(17))});
    // Layout names are the same in every language; only the word between two of them is not.
    QStringList layouts = name.split(QLatin1String(" or "));
    // A name without " or " splits into a single element and falls through to be returned
    // unchanged.
    if (layouts.size() > 1)
        return layouts.join(Translated(QT_TRANSLATE_NOOP("CoreWords", " or ")));
    return name;
}

}  // namespace

QString DetectionText(const std::string& name) { return DetectionWords(QString::fromStdString(name)); }

// Takes the line apart and builds it anew; a line of any other shape comes back whole. In "7
// files: 2 DOS 866, 1 binary — the run would garble 1" the three captures are "7", "2 DOS 866, 1
// binary" and "1".
QString PreviewSummaryText(const std::string& line) {
    // The list of groups is matched lazily. A greedy match would run to the end of the line and
    // swallow the warning after the dash, since that warning is optional.
    static const QRegularExpression summary(
        QStringLiteral("^(\\d+) files?(?:: (.*?))?(?: \u2014 the run would garble (\\d+))?$"));
    static const QRegularExpression group(QStringLiteral("^(\\d+) (.+)$"));
    const QString source = QString::fromStdString(line);
    const QRegularExpressionMatch match = summary.match(source);
    if (!match.hasMatch())
        return source;
    // Singular and plural are two separate texts here, not one counted text, so a translation has
    // one plural form for all counts other than 1.
    QString result = match.captured(1) == QLatin1String("1")
                         ? Translated(QT_TRANSLATE_NOOP("CoreWords", "1 file"))
                         : Translated(QT_TRANSLATE_NOOP("CoreWords", "%1 files"), {match.captured(1)});
    // The groups are optional: "7 files" alone has no second capture and gets no colon.
    if (match.hasCaptured(2)) {
        QStringList groups;
        for (const QString& part : match.captured(2).split(QLatin1String(", "))) {
            // "2 DOS 866" gives the count "2" and the name "DOS 866", because the count is only
            // the digits before the first space. A part without a count is put back as it is.
            const QRegularExpressionMatch counted = group.match(part);
            groups << (counted.hasMatch() ? counted.captured(1) + QLatin1Char(' ') + DetectionWords(counted.captured(2))
                                          : part);
        }
        result += QLatin1String(": ") + groups.join(QLatin1String(", "));
    }
    if (match.hasCaptured(3))
        result += Translated(QT_TRANSLATE_NOOP("CoreWords", " — the run would garble %1"), {match.captured(3)});
    return result;
}

// With translations installed, "3 of 7 files look like KOI8-R already; 2 would lose letters." goes
// in four steps: the first clause is translated, "; " is copied, the second clause is translated,
// and the final full stop, which fits no piece, is copied as the rest.
QString CoreText(const std::string& text) {
    const QString source = QString::fromStdString(text);
    QString result;
    qsizetype at = 0;
    // Sentence after sentence from the start; the rest from the first unknown one on is kept as
    // it is, so that nothing is ever lost or guessed at.
    while (at < source.size()) {
        // Separators are copied before matching, so that each pattern can begin at the first
        // letter or digit of its clause. Commas are not skipped here: the undo's clauses include
        // their leading ", ".
        if (source.at(at) == QLatin1Char(' ') || source.at(at) == QLatin1Char(';')) {
            result += source.at(at++);
            continue;
        }
        bool known = false;
        for (std::size_t i = 0; i < std::size(kPieces) && !known; ++i) {
            // The match must begin exactly at the current position. An unanchored search could
            // find a piece further on, and the text before it would be dropped from the result.
            const QRegularExpressionMatch match =
                Patterns()[i].match(source, at, QRegularExpression::NormalMatch,
                                    QRegularExpression::AnchorAtOffsetMatchOption);
            if (!match.hasMatch())
                continue;
            // All parts in one pass: a "%2" in a file's reason is not a placeholder.
            QStringList parts = match.capturedTexts().mid(1);
            // Decided on the raw texts, before any part is filled in, because a filled text would
            // differ from its key even without a translation.
            const bool untranslated =
                QCoreApplication::translate("CoreWords", kPieces[i].text) == QLatin1String(kPieces[i].text);
            QString piece;
            // The count is taken out of the parts and given to the translator, which picks the
            // plural form and replaces %n. No part is then left, so the switch below appends the
            // text as it stands.
            if (kPieces[i].counted)
                piece = QCoreApplication::translate("CoreWords", kPieces[i].text, nullptr, parts.takeFirst().toInt());
            else
                piece = QCoreApplication::translate("CoreWords", kPieces[i].text);
            // The matched English is copied rather than rebuilt from the table, whose texts are
            // mostly plural: "1 of 1 file was converted already by the run of" a date would
            // otherwise turn into "files were" and "runs".
            if (untranslated) {
                result += match.captured(0);
                at = match.capturedEnd();
                known = true;
                continue;
            }
            // No pattern has an optional group, so the number of parts equals the number of
            // placeholders. The table goes up to three; a piece with a fourth group would need a
            // case of its own.
            switch (parts.size()) {
            case 0: result += piece; break;
            case 1: result += piece.arg(parts[0]); break;
            case 2: result += piece.arg(parts[0], parts[1]); break;
            default: result += piece.arg(parts[0], parts[1], parts[2]); break;
            }
            // The end excludes what a lookahead saw, so the "; " or full stop after a clause is
            // still there for the next round. Every pattern consumes at least one character, so
            // the loop moves on.
            at = match.capturedEnd();
            known = true;
        }
        // Leaving the loop is essential here: the position has not moved, and another round would
        // fail in the same way.
        if (!known) {
            result += source.mid(at);
            break;
        }
    }
    return result;
}
