// The similar-image search over a made set of pictures next to findimagedupes, in one run:
//
//   quenrix_bench_similar_pictures [folder] [--distinct N] [--width W]
//                                  [--setting H,P,R[,bright] ...]
//                                  [--repeat N] [--seed N] [--misses] [--no-reference]
//
// The set: N distinct scenes (300 by default; gradients, shapes and texture, W × 3W/4 with
// W 640 by default, stored as JPEG at quality 90 or as PNG) and for each one to four copies of it:
// resized to 50–80 %, recompressed at quality 60, brightened by 5 %, or converted between PNG and
// JPEG. The files get random names, so copies are not neighbours in name order. With a
// folder the set is written there (and kept); without, in a temporary folder. --seed makes
// another set (20261213 by default); --misses lists every copy the rule left out of its
// original's group, with the histogram and pattern parts of their similarity.
//
// Timed, from the files to the groups (no cache): the similar-image rule at its default
// settings (and at each --setting given: histogram weight, pattern weight, match rate, and
// ",bright" for 明るさの違いを無視する),
// then findimagedupes at its default threshold; each the best of N runs (--repeat, 1 by
// default).
// Scored against the known copies:
//   pairs   precision and recall of "these two are in one group" over all pairs;
//   copies  the pictures marked as copies (every group member but the one kept), right
//           up to the number of copies made of their scene: precision over the marked
//           ones, recall over all copies made.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "RuleBench.h"
#include "core/QXFileInfo.h"
#include "rule/QXSimilarImage.h"
#include "rule/QXSimilarImageRule.h"

using namespace quenrix;

namespace {

using Host = bench::QuietHost;

// --misses: list each copy left out of its original's group, with the two parts of its
// similarity to the original.
bool gListMisses = false;
using bench::secondsSince;

// One scene: a two-colour gradient, a blurred noise texture, then 6 to 16 filled shapes
// (rectangles, ellipses, thick lines) in random colours.
cv::Mat drawScene(std::mt19937& rng, int w) {
    const int h = w * 3 / 4;
    auto any = [&](int n) { return int(rng() % uint32_t(n)); };
    auto colour = [&] { return cv::Scalar(any(256), any(256), any(256)); };
    cv::Mat image(h, w, CV_8UC3);
    const cv::Scalar a = colour(), b = colour();
    const bool vertical = any(2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double t = vertical ? double(y) / h : double(x) / w;
            cv::Vec3b& px = image.at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; ++c) px[c] = uchar(a[c] * (1 - t) + b[c] * t);
        }
    }
    cv::Mat noise(h / 8, w / 8, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(48));
    cv::resize(noise, noise, image.size(), 0, 0, cv::INTER_CUBIC);
    image += noise;
    const int shapes = 6 + any(11);
    for (int k = 0; k < shapes; ++k) {
        const cv::Point p(any(w), any(h));
        const cv::Size s(20 + any(w / 3), 20 + any(h / 3));
        switch (any(3)) {
            case 0:
                cv::rectangle(image, cv::Rect(p, s), colour(), cv::FILLED);
                break;
            case 1:
                cv::ellipse(image, p, s / 2, any(180), 0, 360, colour(), cv::FILLED);
                break;
            default:
                cv::line(image, p, cv::Point(any(w), any(h)), colour(), 4 + any(20));
                break;
        }
    }
    return image;
}

struct Picture {
    std::string path;
    int scene = 0;
    const char* kind = "original";
};

const char* const kKinds[] = {"resized", "quality 60", "brightened", "PNG<->JPEG"};

std::string randomName(std::mt19937& rng, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x%04x.%s", unsigned(rng()), unsigned(rng() & 0xFFFF),
                  extension);
    return name;
}

std::vector<Picture> makeSet(const std::string& folder, int distinct, int width, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Picture> set;
    const std::vector<int> jpegQuality = {cv::IMWRITE_JPEG_QUALITY, 90};
    const std::vector<int> lowQuality = {cv::IMWRITE_JPEG_QUALITY, 60};
    for (int scene = 0; scene < distinct; ++scene) {
        const cv::Mat image = drawScene(rng, width);
        const bool png = rng() % 10 < 3;
        const char* kind = "original";
        auto store = [&](const cv::Mat& m, bool asPng, const std::vector<int>& params) {
            const std::string path = folder + "/" + randomName(rng, asPng ? "png" : "jpg");
            cv::imwrite(path, m, asPng ? std::vector<int>{} : params);
            set.push_back({path, scene, kind});
        };
        store(image, png, jpegQuality);
        const int copies = 1 + int(rng() % 4);
        for (int c = 0; c < copies; ++c) {
            const uint32_t k = rng() % 4;
            kind = kKinds[k];
            switch (k) {
                case 0: {
                    const double f = 0.5 + 0.3 * (rng() % 1000) / 1000.0;
                    cv::Mat small;
                    cv::resize(image, small, cv::Size(), f, f, cv::INTER_AREA);
                    store(small, false, jpegQuality);
                    break;
                }
                case 1:
                    store(image, false, lowQuality);
                    break;
                case 2: {
                    cv::Mat bright;
                    image.convertTo(bright, -1, 1.05, 0);
                    store(bright, png, jpegQuality);
                    break;
                }
                default:
                    store(image, !png, jpegQuality);
                    break;
            }
        }
    }
    return set;
}

// Processor seconds (user and system) of this process or of its ended children.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Score {
    // Pairs: of pictures of one scene (true), in one group (found), both (right). Copies:
    // made, marked (in a group and not kept), marked up to their scene's number (right).
    size_t truePairs = 0, foundPairs = 0, rightPairs = 0;
    size_t copies = 0, marked = 0, rightMarked = 0;
    size_t groups = 0;
    double seconds = 0;
    double cpu = 0;  // processor seconds
    // Per kind of copy: how many are in one group with their original, of how many.
    std::map<std::string, std::pair<size_t, size_t>> withOriginal;

    double pairPrecision() const { return ratio(rightPairs, foundPairs); }
    double pairRecall() const { return ratio(rightPairs, truePairs); }
    double copyPrecision() const { return ratio(rightMarked, marked); }
    double copyRecall() const { return ratio(rightMarked, copies); }
    static double ratio(size_t part, size_t whole) {
        return whole ? double(part) / double(whole) : 1.0;
    }
    // Adds another set's score (--sets): counts and times add up.
    void add(const Score& o) {
        truePairs += o.truePairs;
        foundPairs += o.foundPairs;
        rightPairs += o.rightPairs;
        copies += o.copies;
        marked += o.marked;
        rightMarked += o.rightMarked;
        groups += o.groups;
        seconds += o.seconds;
        cpu += o.cpu;
        for (const auto& [kind, counts] : o.withOriginal) {
            withOriginal[kind].first += counts.first;
            withOriginal[kind].second += counts.second;
        }
    }
};

// `group[i]` the group of picture i (0: none); `kept[i]` whether it is kept.
Score score(const std::vector<Picture>& set, const std::vector<int>& group,
            const std::vector<bool>& kept) {
    Score s;
    for (size_t i = 0; i < set.size(); ++i) {
        for (size_t j = i + 1; j < set.size(); ++j) {
            const bool same = set[i].scene == set[j].scene;
            const bool found = group[i] != 0 && group[i] == group[j];
            s.truePairs += same;
            s.foundPairs += found;
            s.rightPairs += same && found;
        }
    }
    std::map<int, size_t> sceneSize, sceneMarked;
    std::set<int> groups;
    for (size_t i = 0; i < set.size(); ++i) {
        ++sceneSize[set[i].scene];
        if (group[i] != 0) groups.insert(group[i]);
        if (group[i] != 0 && !kept[i]) {
            ++sceneMarked[set[i].scene];
            ++s.marked;
        }
    }
    for (const auto& [scene, size] : sceneSize) {
        s.copies += size - 1;
        s.rightMarked += std::min(sceneMarked[scene], size - 1);
    }
    std::map<int, size_t> original;
    for (size_t i = 0; i < set.size(); ++i) {
        if (std::strcmp(set[i].kind, "original") == 0) original[set[i].scene] = i;
    }
    for (size_t i = 0; i < set.size(); ++i) {
        if (std::strcmp(set[i].kind, "original") == 0) continue;
        const size_t o = original[set[i].scene];
        auto& [found, total] = s.withOriginal[set[i].kind];
        ++total;
        found += group[i] != 0 && group[i] == group[o];
    }
    s.groups = groups.size();
    return s;
}

void print(const char* who, const Score& s) {
    std::printf(
        "%-28s %6.2f s (cpu %6.2f s)  groups %4zu  pairs P %.3f R %.3f  copies marked %4zu P %.3f "
        "R %.3f (%zu of %zu)\n",
        who, s.seconds, s.cpu, s.groups, s.pairPrecision(), s.pairRecall(), s.marked,
        s.copyPrecision(), s.copyRecall(), s.rightMarked, s.copies);
    std::printf("%-28s", "  with their original:");
    for (const auto& [kind, counts] : s.withOriginal) {
        std::printf("  %s %zu/%zu", kind.c_str(), counts.first, counts.second);
    }
    std::printf("\n");
}

double runQuenrix(const std::vector<Picture>& set, int histogram, int pattern, int rate,
                  bool ignoreBrightness, Score& out) {
    QXFileList files;
    for (const Picture& p : set) {
        QXFileInfoPtr file = QXFileInfo::fromPath(p.path);
        file->addFlags(QXFileInfo::kMatched);
        files.push_back(file);
    }
    auto rule = std::make_shared<QXSimilarImageRule>();
    rule->setHistogramWeight(histogram);
    rule->setPatternWeight(pattern);
    rule->setMatchRate(rate);
    rule->setIgnoreBrightness(ignoreBrightness);
    Host host;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    rule->apply(files, host);
    const double seconds = secondsSince(start);
    const double used = cpuSeconds(RUSAGE_SELF) - cpu;
    std::vector<int> group(set.size());
    std::vector<bool> kept(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        group[i] = files[i]->groupNumber;
        kept[i] = files[i]->hasFlag(QXFileInfo::kNewestInGroup);
    }
    out = score(set, group, kept);
    out.cpu = used;
    out.seconds = seconds;
    if (gListMisses) {
        std::map<int, size_t> original;
        for (size_t i = 0; i < set.size(); ++i) {
            if (std::strcmp(set[i].kind, "original") == 0) original[set[i].scene] = i;
        }
        for (size_t i = 0; i < set.size(); ++i) {
            const size_t o = original[set[i].scene];
            if (i == o || (group[i] != 0 && group[i] == group[o])) continue;
            const QXImageFeatures* a = featuresOf(*files[o]);
            const QXImageFeatures* b = featuresOf(*files[i]);
            if (!a || !b) {
                std::printf("  missed %s (%s): no features\n", set[i].path.c_str(), set[i].kind);
                continue;
            }
            int64_t minSum = 0, sumA = 0;
            for (size_t k = 0; k < QXImageFeatures::kHistogramBins; ++k) {
                minSum += std::min(a->histogram[k], b->histogram[k]);
                sumA += a->histogram[k];
            }
            int equal = 0;
            for (size_t k = 0; k < QXImageFeatures::kPatternCells; ++k) {
                equal += a->pattern[k] == b->pattern[k];
            }
            std::printf("  missed %s (%s) of %s: histogram %.3f, pattern %.3f\n",
                        set[i].path.c_str(), set[i].kind, set[o].path.c_str(),
                        sumA ? double(minSum) / double(sumA) : 0.0,
                        double(equal) / double(QXImageFeatures::kPatternCells));
        }
    }
    return seconds;
}

// findimagedupes over the folder: one line per group, its files separated by spaces (the
// random names hold none). The first file of a line is the one kept.
double runFindImageDupes(const std::string& folder, const std::vector<Picture>& set, Score& out) {
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < set.size(); ++i) index[set[i].path] = i;
    // GraphicsMagick's OpenMP threads spin while they wait: on a machine shared with other
    // work that costs findimagedupes six times its time, so they are told to sleep instead.
    const std::string command =
        "OMP_WAIT_POLICY=passive findimagedupes -q -- '" + folder + "' 2>/dev/null";
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe);
    const double seconds = secondsSince(start);
    const double used = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    if (status != 0) std::fprintf(stderr, "findimagedupes ended with status %d\n", status);
    std::vector<int> group(set.size(), 0);
    std::vector<bool> kept(set.size(), false);
    int line = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        ++line;
        bool first = true;
        size_t word = at;
        while (word < end) {
            size_t stop = text.find(' ', word);
            if (stop == std::string::npos || stop > end) stop = end;
            auto it = index.find(text.substr(word, stop - word));
            if (it != index.end()) {
                group[it->second] = line;
                kept[it->second] = first;
                first = false;
            }
            word = stop + 1;
        }
        at = end + 1;
    }
    out = score(set, group, kept);
    out.cpu = used;
    out.seconds = seconds;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    int distinct = 300;
    int width = 640;
    int repeat = 1;
    bool reference = true;
    uint32_t seed = 20261213;
    int sets = 1;
    // Settings besides the defaults: histogram weight, pattern weight, match rate.
    std::vector<std::array<int, 4>> settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--distinct") == 0 && i + 1 < argc) {
            distinct = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
            width = std::max(64, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--setting") == 0 && i + 1 < argc) {
            std::array<int, 4> v = {50, 50, 95, 0};
            char flag[16] = "";
            std::sscanf(argv[++i], "%d,%d,%d,%15s", &v[0], &v[1], &v[2], flag);
            v[3] = std::strcmp(flag, "bright") == 0;
            settings.push_back(v);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--sets") == 0 && i + 1 < argc) {
            sets = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--misses") == 0) {
            gListMisses = true;
        } else if (std::strcmp(argv[i], "--no-reference") == 0) {
            reference = false;
        } else {
            folder = argv[i];
        }
    }
    bool temporary = false;
    if (folder.empty()) {
        char pattern[] = "/tmp/quenrix_similar_bench_XXXXXX";
        if (!::mkdtemp(pattern)) return 1;
        folder = pattern;
        temporary = true;
    }

    // The best of `repeat` runs of each, as the least disturbed by other work.
    auto best = [repeat](auto run) {
        Score score;
        score.seconds = 1e300;
        for (int r = 0; r < repeat; ++r) {
            Score one;
            run(one);
            if (one.seconds < score.seconds) score = one;
        }
        return score;
    };
    // One row per run: the defaults, each --setting, findimagedupes; with several sets, each
    // row also adds up over them.
    std::vector<std::array<int, 4>> runs = {{50, 50, 95, 0}};
    runs.insert(runs.end(), settings.begin(), settings.end());
    std::vector<Score> total(runs.size() + 1);
    auto label = [&](size_t r) {
        char text[64];
        if (r == runs.size()) return std::string("findimagedupes (default)");
        std::snprintf(text, sizeof text, "quenrix (%d,%d,%d%s)", runs[r][0], runs[r][1], runs[r][2],
                      r == 0       ? " default"
                      : runs[r][3] ? ",bright"
                                   : "");
        return std::string(text);
    };
    auto compare = [](const Score& ours, const Score& theirs) {
        std::printf("quenrix is %.1f× faster (%.1f× less processor time)\n",
                    theirs.seconds / ours.seconds, theirs.cpu / ours.cpu);
    };
    bool theirsFailed = !reference;
    for (int n = 0; n < sets; ++n) {
        const std::string where = sets == 1 ? folder : folder + "/" + std::to_string(n + 1);
        std::filesystem::create_directories(where);
        for (const auto& entry : std::filesystem::directory_iterator(where)) {
            if (entry.is_regular_file()) std::filesystem::remove(entry.path());
        }
        auto start = std::chrono::steady_clock::now();
        const std::vector<Picture> set = makeSet(where, distinct, width, seed + uint32_t(n));
        std::printf("%zu pictures of %d scenes made in %.1f s (%s, seed %u)\n", set.size(),
                    distinct, secondsSince(start), where.c_str(), unsigned(seed + uint32_t(n)));
        Score ourDefaults;
        for (size_t r = 0; r < runs.size(); ++r) {
            const Score s = best([&](Score& one) {
                runQuenrix(set, runs[r][0], runs[r][1], runs[r][2], runs[r][3] != 0, one);
            });
            print(label(r).c_str(), s);
            total[r].add(s);
            if (r == 0) ourDefaults = s;
        }
        if (!theirsFailed) {
            const Score s = best([&](Score& one) {
                if (runFindImageDupes(where, set, one) < 0) theirsFailed = true;
            });
            if (!theirsFailed) {
                print(label(runs.size()).c_str(), s);
                compare(ourDefaults, s);
                total[runs.size()].add(s);
            }
        }
    }
    if (sets > 1) {
        std::printf("\nall %d sets:\n", sets);
        for (size_t r = 0; r <= runs.size(); ++r) {
            if (r == runs.size() && theirsFailed) break;
            print(label(r).c_str(), total[r]);
        }
        if (!theirsFailed) compare(total[0], total[runs.size()]);
    }
    if (temporary) std::filesystem::remove_all(folder);
    return 0;
}
