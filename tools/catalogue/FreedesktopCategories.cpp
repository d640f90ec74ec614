#include "FreedesktopCategories.h"

namespace {

struct Row
{
    const char *freedesktop;
    qint64 category; // an id of SectionCategories
};

// Keep docs/catalogue-tool.md ("AppStream categories") in step.
const Row table[] = {
    {"Game", 7},           // 游戏
    {"Development", 2},    // 开发工具
    {"Education", 8},      // 教育科学
    {"Science", 8},
    {"Graphics", 5},       // 图形图像
    {"AudioVideo", 6},     // 影音娱乐
    {"Audio", 6},
    {"Video", 6},
    {"Email", 3},          // 网络应用: mail and browsers often list Office too
    {"WebBrowser", 3},
    {"Office", 4},         // 办公文档
    {"Network", 3},        // 网络应用
    {"TextEditor", 4},
    {"Database", 10},      // 数据库
    {"Settings", 9},       // 桌面环境
    {"DesktopSettings", 9},
    {"System", 1},         // 系统工具
    {"Utility", 1},
};

} // namespace

qint64 FreedesktopCategories::categoryOf(const QStringList &freedesktopCategories)
{
    for (const Row &row : table) {
        if (freedesktopCategories.contains(QLatin1String(row.freedesktop)))
            return row.category;
    }
    return 0;
}
