// Prompt menus: __ATPROMPT shows a prompt and keeps it for the next menu,
// __MENUTO runs a light bar over the kept prompts, with the message row and
// the key bindings of SETKEY running from inside its key loop.
#include "rt/prompt.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "rt/console.h"
#include "rt/errors.h"
#include "rt/funcs.h"
#include "rt/keyboard.h"
#include "rt/memvar.h"
#include "rt/reset.h"
#include "rt/sets.h"
#include "rt/text.h"

namespace rt::screens {

namespace {

struct Prompt {
    int row = 0, col = 0;
    std::string text, message;
    int attr = 0x07;  // the standard colour when it was shown
    std::optional<PromptClip> clip;
};

std::vector<Prompt>& pending() {
    static std::vector<Prompt> p;
    return p;
}

RT_ON_RESET(Services) { pending().clear(); }

// Writes the prompt's text, leaving out the cells outside its clip.
void draw(const Prompt& p, int attr) {
    if (p.clip) put_clipped(*p.clip, p.row, p.col, p.text, attr);
    else con::put_text(p.row, p.col, p.text, attr);
}

// The message row: what lay under it when the menu started comes back
// before each message and when the menu ends.
class MessageRow {
public:
    explicit MessageRow(const std::vector<Prompt>& prompts) {
        const int row = set_int(set_no::Message);
        const bool any = std::any_of(prompts.begin(), prompts.end(),
                                     [](const Prompt& p) { return !p.message.empty(); });
        if (!any || row <= 0 || row > con::maxrow()) return;
        row_ = row;
        saved_ = con::savescreen(row, 0, row, con::maxcol());
    }
    ~MessageRow() {
        if (row_ >= 0) con::restscreen(row_, 0, row_, con::maxcol(), saved_);
    }
    MessageRow(const MessageRow&) = delete;
    MessageRow& operator=(const MessageRow&) = delete;

    void show(const std::string& message) {
        if (row_ < 0) return;
        con::restscreen(row_, 0, row_, con::maxcol(), saved_);
        if (message.empty()) return;
        int col = 0;
        if (set_bool(set_no::MCenter)) col = std::max(0, (con::maxcol() + 1 - static_cast<int>(message.size())) / 2);
        con::put_text(row_, col, message, con::color_attr(0));
    }

private:
    int row_ = -1;
    std::string saved_;
};

// The first prompt, from the start, whose first non-blank character is the
// key's letter (case ignored); -1 when none.
int hotkey(const std::vector<Prompt>& prompts, int k) {
    if (k < 32 || k > 255) return -1;
    const unsigned char want = upper_ch(static_cast<unsigned char>(k));
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        const std::string& t = prompts[i].text;
        auto p = t.find_first_not_of(' ');
        if (p != std::string::npos && upper_ch(static_cast<unsigned char>(t[p])) == want) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

void put_clipped(const PromptClip& clip, int row, int col, std::string_view text, int attr) {
    if (row < clip.top || row > clip.bottom || text.empty()) return;
    const long long first = std::max<long long>(col, clip.left);
    const long long last = std::min<long long>(static_cast<long long>(col) + static_cast<long long>(text.size()) - 1,
                                               clip.right);
    if (first > last) return;
    con::put_text(row, static_cast<int>(first),
                  text.substr(static_cast<std::size_t>(first - col), static_cast<std::size_t>(last - first + 1)), attr);
}

void at_prompt(int row, int col, std::string_view text, std::string_view message, std::optional<PromptClip> clip) {
    Prompt p{row, col, std::string(text), std::string(message), con::color_attr(0), clip};
    draw(p, p.attr);
    con::setpos(row, col + static_cast<int>(p.text.size()));
    pending().push_back(std::move(p));
}

std::size_t pending_prompts() { return pending().size(); }

int menu_to(int start, std::string_view var) {
    RT_PROC("__MENUTO");
    // The prompts are this menu's; a binding that makes prompts of its own
    // starts another list.
    std::vector<Prompt> prompts = std::exchange(pending(), {});
    if (prompts.empty()) return 0;
    const int n = static_cast<int>(prompts.size());
    int cur = std::clamp(start, 1, n) - 1;
    int result = 0;
    {
        MessageRow message(prompts);
        auto highlight = [&](int i) {
            cur = i;
            draw(prompts[static_cast<std::size_t>(cur)], con::color_attr(1));
            message.show(prompts[static_cast<std::size_t>(cur)].message);
        };
        auto move_to = [&](int i) {
            if (i == cur) return;
            draw(prompts[static_cast<std::size_t>(cur)], prompts[static_cast<std::size_t>(cur)].attr);
            highlight(i);
        };
        auto step = [&](int dir) {
            int i = cur + dir;
            if (i < 0 || i >= n) {
                if (!set_bool(set_no::Wrap)) return;
                i = i < 0 ? n - 1 : 0;
            }
            move_to(i);
        };
        highlight(cur);
        for (bool done = false; !done;) {
            const Prompt& p = prompts[static_cast<std::size_t>(cur)];
            con::setpos(p.row, p.col);
            const int k = inkey(0);
            if (setkey(k).is_block()) {
                Args a{Value(procname(1)), Value(procline(1)), Value(var)};
                RT_LINE;
                run_setkey(k, a);
                // The block may have drawn over the menu.
                highlight(cur);
                continue;
            }
            switch (k) {
                case key::Right:
                case key::Down: step(1); break;
                case key::Left:
                case key::Up: step(-1); break;
                case key::Home: move_to(0); break;
                case key::End: move_to(n - 1); break;
                case key::Enter:
                case key::PgUp:
                case key::PgDn:
                    result = cur + 1;
                    done = true;
                    break;
                case key::Esc:
                    result = 0;
                    done = true;
                    break;
                default:
                    if (int i = hotkey(prompts, k); i >= 0) {
                        move_to(i);
                        result = i + 1;
                        done = true;
                    }
                    break;
            }
        }
    }
    con::setpos(con::maxrow() - 1, 0);
    return result;
}

}  // namespace rt::screens

// __ATPROMPT(row, col, text, message) -> .F.
RT_FUNC(__ATPROMPT) {
    rt::screens::at_prompt(rt::int_arg(args, 0, rt::con::row()), rt::int_arg(args, 1, rt::con::col()),
                           rt::text_arg(args, 2), rt::text_arg(args, 3));
    return false;
}

// __MENUTO(get/set block, variable name) -> the chosen prompt's number or 0,
// also stored through the block. A variable of that name that does not
// exist yet is made a private of the caller first.
RT_FUNC(__MENUTO) {
    const rt::Value& block = args[0];
    const std::string& name = rt::text_arg(args, 1);
    if (!rt::alltrim(name).empty() && !rt::var_exists(rt::alltrim(name))) rt::caller_var_set(rt::alltrim(name), 0);
    rt::Value held = block.is_block() ? rt::eval_block(block.block()) : rt::var_get(rt::alltrim(name));
    const int result = rt::screens::menu_to(held.is_number() ? held.as_int() : 1, name);
    if (block.is_block()) rt::eval_block(block.block(), rt::Args{rt::Value(result)});
    else if (!rt::alltrim(name).empty()) rt::var_set(rt::alltrim(name), result);
    return result;
}
