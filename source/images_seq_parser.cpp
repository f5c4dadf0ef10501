/*
 * Splits a file path into folder, base name, digit run and extension, then lists the folder to
 * learn which numbers share that pattern. The constructor only parses; scan_sequence is a separate
 * call that reads the disk, relies on the parsed fields, and widens start_f and end_f from the
 * single number found in the path. When numbers are absent, the run around in_f is grown outwards
 * and the gaps on both sides become text. The free functions hold no state and pass gaps on as
 * (first, count) pairs.
 */
#include "source/images_seq_parser.h"

#include "media/frame_number.h"
#include "platform/log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString split_trailing_digits(const QString& name, int32_t* digit_count, uint32_t* number)
{
    // The view given to split_frame_number borrows these bytes, so the array must stay alive.
    // prefix_length counts bytes too, which is why the minus test indexes utf8 and not name.
    const QByteArray utf8 = name.toUtf8();
    const FrameNumberSplit split = split_frame_number(std::string_view(utf8.constData(), size_t(utf8.size())));
    // A minus sign is only logged: it stays in the returned name, and the number is read without a
    // sign.
    if (split.digits > 0 && split.prefix_length > 0 && utf8[qsizetype(split.prefix_length) - 1] == '-')
        platform::log_debug("Negative str\n");
    *digit_count = static_cast<int32_t>(split.digits);
    *number = split.value;
    // The digits are ASCII: as many characters as bytes.
    return name.left(name.size() - qsizetype(split.digits));
}

QStringList list_files_with_suffixes(const QString& folder, const QStringList& suffixes)
{
    QStringList out;
    // A folder without matching files gives an empty list, which scan_sequence turns into an
    // error.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& n : names)
        if (suffixes.contains(QFileInfo(n).suffix(), Qt::CaseSensitive))
            out.append(n);
    return out;
}

QList<QPair<uint32_t, uint32_t>> missing_ranges(const QList<uint32_t>& sorted)
{
    QList<QPair<uint32_t, uint32_t>> gaps;
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        // Widened to 64 bits so that a + 1 cannot wrap to 0 when a is the largest 32-bit number.
        const uint64_t a = sorted[i - 1];
        const uint64_t b = sorted[i];
        if (b == a + 1)
            continue;
        // For neighbours 2 and 5 this appends (3, 2), that is frames 3 and 4. Equal or descending
        // neighbours are logged and give no gap.
        if (a + 1 < b)
            gaps.append({static_cast<uint32_t>(a + 1), static_cast<uint32_t>(b - a - 1)});
        else
            platform::log_debug("ERROR : Missing ranges, array not sorted\n");
    }
    return gaps;
}

QString range_text(uint32_t first, uint32_t count)
{
    if (count == 0)
        return QString();
    if (count == 1)
        return QStringLiteral("[%1]").arg(first);
    // The sum is made in 64 bits, so a range near the 32-bit limit does not wrap. First 7 and
    // count 2 give "[7-8]".
    return QStringLiteral("[%1-%2]").arg(first).arg(uint64_t(first) + count - 1);
}

QString missing_frames_text(const QList<QPair<uint32_t, uint32_t>>& gaps)
{
    uint64_t total = 0;
    QStringList ranges;
    for (const auto& g : gaps) {
        total += g.second;
        ranges.append(range_text(g.first, g.second));
    }
    const QString count_text =
        total > 1 ? QStringLiteral("%1 missing frames").arg(total) : QStringLiteral("%1 missing frame").arg(total);
    return QStringLiteral("%1 : %2").arg(count_text, ranges.join(QStringLiteral(", ")));
}

ImagesSeqParser::ImagesSeqParser(QObject* parent, const QString& path)
    : QObject(parent)
    , in_file(path)
{
    parse_path();
}

// QObject cannot be copied, so the base starts afresh: the copy has no parent, and whoever makes
// it owns it. A new field must be added to this list by hand or copies lose it.
ImagesSeqParser::ImagesSeqParser(const ImagesSeqParser& other)
    : QObject(nullptr)
    , error(other.error)
    , in_file(other.in_file)
    , folder_path(other.folder_path)
    , basename(other.basename)
    , ext(other.ext)
    , digits(other.digits)
    , start_f(other.start_f)
    , end_f(other.end_f)
    , in_f(other.in_f)
    , missing_frames(other.missing_frames)
{
}

void ImagesSeqParser::parse_path()
{
    const QFileInfo info(in_file);
    ext = info.suffix();
    folder_path = info.absolutePath();
    // A path that ends with a separator names a folder, whatever its length
    // against the absolute folder's.
    if (info.fileName().isEmpty()) {
        error = QStringLiteral("No filename");
        return;
    }
    const QString base = info.completeBaseName();
    if (base.isEmpty()) {
        error = QStringLiteral("File have no name");
        return;
    }
    int32_t count = 0;
    uint32_t number = 0;
    // A base name split into "shot_" and "0012" gives digits 4 and number 12. All three frame
    // fields then start at 12, so an unscanned parser describes a run of one.
    basename = split_trailing_digits(base, &count, &number);
    digits = count;
    if (count > 0)
        in_f = start_f = end_f = number;
}

void ImagesSeqParser::scan_sequence()
{
    const QFileInfo info(in_file);
    if (!info.exists() || !info.isFile()) {
        error = QStringLiteral("File not found");
        return;
    }
    // A name without a number is a single file: start_f and end_f stay 0, and no error is set.
    if (digits == 0)
        return;
    const QStringList files = list_files_with_suffixes(folder_path, {ext});
    if (files.isEmpty()) {
        error = QStringLiteral("Fail to get files from dir");
        return;
    }
    QList<uint32_t> numbers;
    uint32_t min_f = in_f;
    uint32_t max_f = in_f;
    for (const QString& name : files) {
        int32_t count = 0;
        uint32_t number = 0;
        const QString rest = split_trailing_digits(QFileInfo(name).completeBaseName(), &count, &number);
        // The digit count must match as well as the name, so with "a_09" as the input, "a_10"
        // belongs and "a_9" does not.
        if (count != digits || rest != basename)
            continue;
        numbers.append(number);
        min_f = std::min(min_f, number);
        max_f = std::max(max_f, number);
    }
    // Wraps to 0 when the numbers reach from 0 to the 32-bit maximum, a length the type cannot
    // hold; the next test catches that.
    const uint32_t span = max_f - min_f + 1;
    if (span == 0) {
        error = QStringLiteral("Fail to get images sequence");
        return;
    }
    // Names of equal digit count and equal prefix carry distinct numbers, so as many files as the
    // span is long means no gap. Frames 3 to 6 have span 4 and need 4 files.
    if (span == static_cast<uint32_t>(numbers.size())) {
        start_f = min_f;
        end_f = max_f;
        return;
    }
    find_missing_frames(std::move(numbers));
}

void ImagesSeqParser::find_missing_frames(QList<uint32_t> numbers)
{
    start_f = end_f = in_f;
    std::sort(numbers.begin(), numbers.end());
    // The input's own number can be absent if the listing no longer contains the file, for
    // instance when it was removed after the existence test.
    const qsizetype p = numbers.indexOf(in_f);
    if (p < 0) {
        error = QStringLiteral("Fail to get images seq (2)");
        return;
    }
    QList<uint32_t> lower;
    for (qsizetype k = p - 1; k >= 0; --k) {
        if (numbers[k] == start_f - 1) {
            --start_f;
            continue;
        }
        platform::log_debug("Missing prev frame\n");
        // Keeps one element past the break, the first frame of the run, so that the gap next to
        // the run is reported too. For 1, 2, 5, 6, 9 around 5, k stops at 1 and lower is 1, 2, 5.
        lower = numbers.mid(0, k + 2);
        break;
    }
    QList<uint32_t> upper;
    for (qsizetype k = p + 1; k < numbers.size(); ++k) {
        if (numbers[k] == end_f + 1) {
            ++end_f;
            continue;
        }
        // Starts at the last frame of the run for the same reason: in that example upper is 6, 9.
        // The gaps are then (3, 2) and (7, 2), four missing frames in all.
        upper = numbers.mid(k - 1);
        break;
    }
    QList<QPair<uint32_t, uint32_t>> gaps = missing_ranges(lower);
    gaps.append(missing_ranges(upper));
    missing_frames = missing_frames_text(gaps);
}

uint32_t ImagesSeqParser::get_frame_count() const
{
    if (end_f < start_f) {
        platform::log_debug("Invalid start end f (%d ; %d)\n", int(start_f), int(end_f));
        return 0;
    }
    return end_f - start_f + 1;
}

QString ImagesSeqParser::get_sequence_name() const
{
    if (start_f == end_f)
        return QFileInfo(in_file).fileName();
    if (digits > 0)
        return QStringLiteral("%1[%2-%3].%4").arg(basename).arg(start_f).arg(end_f).arg(ext);
    return QStringLiteral("%1.%2").arg(basename, ext);
}

bool ImagesSeqParser::is_same_sequence(const QString& path) const
{
    // Parses the other path without listing its folder, so the test is cheap and ignores whether
    // the file exists.
    const ImagesSeqParser other(nullptr, path);
    return other.error.isEmpty() && other.basename == basename && other.folder_path == folder_path &&
           other.ext == ext && other.digits == digits;
}

QDebug operator<<(QDebug debug, const ImagesSeqParser& p)
{
    // Restores the caller's stream settings on return, since spacing and quoting are switched off
    // below.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "ImagesSeqParser : Error : '" << p.error << "', FolderPath : '" << p.folder_path
                              << "', Digits : " << p.digits << ", Basename : '" << p.basename << "', Ext : '"
                              << p.ext << "', Start F : " << p.start_f << " ; End F : " << p.end_f
                              << " ; in_f : " << p.in_f << " ; In file : " << p.in_file
                              << " ; Missing Frames : " << p.missing_frames;
    return debug;
}
