/*
 * Resolves the access folder into one Policy. The program's own permissions and the shell's
 * default sets are loaded into lookup tables, then the grant is read and each permission it lists
 * is looked up there and lands in the allowed or denied set. Origins are filled in and
 * test-compiled on the way. No error is returned: the first bad value goes to fail, which ends the
 * process, so code after a check relies on what it established.
 */
#include "check_policy.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "diagnostics.h"
#include "domain.h"
#include "inputs.h"
#include "settings.h"
#include "url/pattern.h"

namespace nuve::gen_context {
namespace {

namespace fs = std::filesystem;

// The first character must be a letter, so "", "_x" and "9x" are refused, while repeated or
// trailing underscores pass. `dots` separates shell operations such as "shell.x" from the
// program's own commands.
bool is_command_name(std::string_view name, bool dots) {
  if (name.empty() || !(name.front() >= 'a' && name.front() <= 'z')) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [dots](char c) {
    return is_lower_alnum(c) || c == '_' || (dots && c == '.');
  });
}

// allow-/deny- permissions of the program's own commands, by name.
struct Permission {
  bool allow;
  std::string command;
};
using Permissions = std::map<std::string, Permission>;

// The shell's default sets, by the name they are granted as:
// "<area>:default".
using DefaultSets = std::map<std::string, std::vector<std::string>>;

Permissions read_permissions(const fs::path& access_dir) {
  Permissions permissions;
  const fs::path file = access_dir / "permissions.json";
  const json root = read_json(file);
  // The empty path stands for the file itself; at() and index() extend it, giving messages such as
  // "permissions.json: permissions[0].name".
  const Where where{file.filename().string(), ""};
  check_keys(root, where, {"permissions"});
  const json* list = member(root, "permissions");
  if (list == nullptr || !list->is_array()) {
    fail(where.at("permissions"), "must be an array");
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const Where at = where.at("permissions").index(i);
    const json& entry = (*list)[i];
    check_keys(entry, at, {"name", "effect", "command"});
    const std::string id = get_string(entry, "name", at);
    const std::string effect = get_string(entry, "effect", at);
    const std::string command = get_string(entry, "command", at);
    if (effect != "allow" && effect != "deny") {
      fail(at.at("effect"), "must be \"allow\" or \"deny\"");
    }
    if (!is_command_name(command, /*dots=*/false)) {
      fail(at.at("command"), "must be a lower snake case name");
    }
    // The name is the effect and the command in kebab case.
    std::string expected = effect + "-" + command;
    // The offset skips the effect and its hyphen: for "allow" and "open_file" replacement starts
    // at 6 and turns "allow-open_file" into "allow-open-file".
    std::replace(expected.begin() + effect.size() + 1, expected.end(), '_',
                 '-');
    if (id != expected) fail(at.at("name"), "must be " + expected);
    // emplace keeps the earlier entry and reports false. Commands hold no hyphen, so equal names
    // mean the same effect and the same command.
    if (!permissions.emplace(id, Permission{effect == "allow", command})
             .second) {
      fail(at.at("name"), "defined twice");
    }
  }
  return permissions;
}

DefaultSets read_shell_defaults(const fs::path& access_dir) {
  DefaultSets defaults;
  const fs::path file = access_dir / "shell-defaults.json";
  const json root = read_json(file);
  const Where where{file.filename().string(), ""};
  check_keys(root, where, {"description", "sets"});
  const json* sets = member(root, "sets");
  if (sets == nullptr || !sets->is_object()) {
    fail(where.at("sets"), "must be an object");
  }
  // Shared by all areas, so an operation may appear in one set only, not merely once per set.
  std::set<std::string> seen;
  for (const auto& [area, names] : sets->items()) {
    for (const std::string& name : get_strings(*sets, area, where.at("sets"))) {
      // The required "shell." prefix contains a dot, which the program's own commands may not, so
      // the two kinds cannot collide in the allowed set.
      if (!name.starts_with("shell.") || !is_command_name(name, true)) {
        fail(where.at("sets").at(area), "bad operation name " + name);
      }
      if (!seen.insert(name).second) {
        fail(where.at("sets").at(area), name + " is listed twice");
      }
      // The entry is created with its first name; an area with an empty list gets none, and
      // granting it ends as an unknown permission.
      defaults[area + ":default"].push_back(name);
    }
  }
  return defaults;
}

// The grant's origins: the built-in pages, served at the shell's own local
// origin, and the site's URL patterns with the domain filled in.
void read_origins(const json& grant, const Where& where,
                  std::string_view domain, Policy* policy) {
  const Where origins_where = where.at("origins");
  const json* origins = member(grant, "origins");
  if (origins == nullptr) fail(origins_where, "missing");
  check_keys(*origins, origins_where, {"builtInPages", "sitePatterns"});
  // Optional: when absent, Policy's default of false stands.
  if (const json* local = member(*origins, "builtInPages")) {
    if (!local->is_boolean()) {
      fail(origins_where.at("builtInPages"), "must be true or false");
    }
    policy->local = local->get<bool>();
  }
  for (const std::string& pattern :
       get_strings(*origins, "sitePatterns", origins_where)) {
    policy->remote.push_back(
        substitute_domain(pattern, domain, origins_where.at("sitePatterns")));
    // Compiled after substitution, so the text tested is the text stored. The compiled form is
    // dropped; only the string goes into the policy.
    const nuve::url::UrlPatternResult compiled =
        nuve::url::UrlPattern::compile(policy->remote.back());
    if (!compiled) {
      fail(origins_where.at("sitePatterns"),
           "\"" + policy->remote.back() + "\": " + compiled.error());
    }
  }
  if (!policy->local && policy->remote.empty()) {
    fail(origins_where, "admits no origin");
  }
}

// The granted permissions, each once, resolved into allowed and denied
// commands.
void resolve_permissions(const json& grant, const Where& where,
                         const Permissions& permissions,
                         const DefaultSets& defaults, Policy* policy) {
  std::set<std::string> granted;
  for (const std::string& id : get_strings(grant, "permissions", where)) {
    if (!granted.insert(id).second) {
      fail(where.at("permissions"), id + " is granted twice");
    }
    // Lookup order does not matter: default set names contain a colon, which permission names
    // cannot. A command both allowed and denied ends up in both sets, as no precedence is applied
    // here.
    if (auto it = permissions.find(id); it != permissions.end()) {
      (it->second.allow ? policy->allowed : policy->denied)
          .insert(it->second.command);
    } else if (auto set = defaults.find(id); set != defaults.end()) {
      policy->allowed.insert(set->second.begin(), set->second.end());
    } else {
      fail(where.at("permissions"), "unknown permission " + id);
    }
  }
}

}  // namespace

Policy read_policy(const fs::path& access_dir, std::string_view domain,
                   std::string* grant_name) {
  // Both tables must exist before the grant's permissions can be resolved, and their errors are
  // reported before the grant's.
  const Permissions permissions = read_permissions(access_dir);
  const DefaultSets defaults = read_shell_defaults(access_dir);

  Policy policy;
  const fs::path file = access_dir / "grant.json";
  const json grant = read_json(file);
  const Where where{file.filename().string(), ""};
  check_keys(grant, where,
             {"name", "description", "windowLabels", "webviewLabels", "origins",
              "permissions"});
  *grant_name = get_string(grant, "name", where);
  (void)get_string(grant, "description", where);  // required, not used
  policy.windows = get_strings(grant, "windowLabels", where);
  policy.webviews = get_strings(grant, "webviewLabels", where);
  // Either list may be empty, but not both.
  if (policy.windows.empty() && policy.webviews.empty()) {
    fail(where, "names no window and no webview");
  }
  read_origins(grant, where, domain, &policy);
  resolve_permissions(grant, where, permissions, defaults, &policy);
  return policy;
}

}  // namespace nuve::gen_context
