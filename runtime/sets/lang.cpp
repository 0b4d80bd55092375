// The language module's error texts by generic code (HB_LANGERRMSG).
#include <map>

#include "rt/funcs.h"
#include "rt/lang.h"
#include "rt/sets.h"
#include "rt/text.h"

using namespace rt::literals;

namespace rt {

// Only codes present in a table get a message, so a gap such as 9, 10, 19, 26 or 42 yields an
// empty string rather than a fallback text.
std::string lang_errmsg(int gencode, bool english) {
    // The two tables use the same code numbers, so any code added here needs a matching entry in
    // kEnglish, or it will show in one language only.
    static const std::map<int, std::string_view> kRussian = {
        {0, "Неизвестная ошибка"_866},
        {1, "Неверный аргумент"_866},
        {2, "Переполнение массива"_866},
        {3, "Переполнение строки"_866},
        {4, "Переполнение числа"_866},
        {5, "Деление на ноль"_866},
        {6, "Численная ошибка"_866},
        {7, "Синтаксическая ошибка"_866},
        {8, "Слишком сложная операция"_866},
        {11, "Не хватает памяти"_866},
        {12, "Неизвестная функция"_866},
        {13, "Метод не экспортирован"_866},
        {14, "Переменная не существует"_866},
        {15, "Алиас не существует"_866},
        {16, "Переменная не экспортирована"_866},
        {17, "Недопустимые символы в имени алиаса"_866},
        {18, "Алиас уже используется"_866},
        {20, "Ошибка создания"_866},
        {21, "Ошибка открытия"_866},
        {22, "Ошибка закрытия"_866},
        {23, "Ошибка чтения"_866},
        {24, "Ошибка записи"_866},
        {25, "Ошибка печати"_866},
        {30, "Операция не поддерживается"_866},
        {31, "Лимит превышен"_866},
        {32, "Обнаружено повреждение"_866},
        {33, "Ошибка типа данных"_866},
        {34, "Ошибка размера данных"_866},
        {35, "Файл не открыт"_866},
        {36, "Файл не индексирован"_866},
        {37, "Требуется эксклюзивный доступ"_866},
        {38, "Требуется блокировка"_866},
        {39, "Запись не разрешена"_866},
        {40, "Сбой блокировки при добавлении"_866},
        {41, "Блокировка не удалась"_866},
        {51, "Invalid self"},
    };
    // Used whenever the Russian table is not chosen, including for every language other than one
    // starting with "RU".
    static const std::map<int, std::string_view> kEnglish = {
        {0, "Unknown error"},
        {1, "Argument error"},
        {2, "Bound error"},
        {3, "String overflow"},
        {4, "Numeric overflow"},
        {5, "Zero divisor"},
        {6, "Numeric error"},
        {7, "Syntax error"},
        {8, "Operation too complex"},
        {11, "Memory low"},
        {12, "Undefined function"},
        {13, "No exported method"},
        {14, "Variable does not exist"},
        {15, "Alias does not exist"},
        {16, "No exported variable"},
        {17, "Illegal characters in alias"},
        {18, "Alias already in use"},
        {20, "Create error"},
        {21, "Open error"},
        {22, "Close error"},
        {23, "Read error"},
        {24, "Write error"},
        {25, "Print error"},
        {30, "Operation not supported"},
        {31, "Limit exceeded"},
        {32, "Corruption detected"},
        {33, "Data type error"},
        {34, "Data width error"},
        {35, "Workarea not in use"},
        {36, "Workarea not indexed"},
        {37, "Exclusive required"},
        {38, "Lock required"},
        {39, "Write not allowed"},
        {40, "Append lock failed"},
        {41, "Lock failure"},
        {51, "Invalid self"},
    };
    // The prefix check works on the upper-cased Language setting, so "ru" or "RU866" picks
    // kRussian while "EN", "DE" or an empty setting picks kEnglish; passing english as true skips
    // the setting altogether.
    const auto& table = !english && upper(set_text(set_no::Language)).rfind("RU", 0) == 0 ? kRussian : kEnglish;
    auto it = table.find(gencode);
    // The message is returned as a new std::string, so callers never keep a view into the static
    // tables.
    return it == table.end() ? std::string() : std::string(it->second);
}

}  // namespace rt

// Only the error code is passed from the first argument, so the english flag takes whatever
// default its declaration gives it.
RT_FUNC(HB_LANGERRMSG) { return rt::lang_errmsg(rt::int_arg(args, 0)); }
