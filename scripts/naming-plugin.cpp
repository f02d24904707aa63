// The names a source file of the engine or the game keeps to itself, checked while clang parses it: a clang
// plugin that scripts/check-sources.py loads into its parse of each engine and game .cpp, so that the names
// cost no parse of their own. The rules are the repo's .clang-tidy, as its readability-identifier-naming
// check applies them (editors that run clang-tidy see the same):
//   - fields: camelBack; private and protected ones start m_;
//   - constexpr variables (any scope) and file-scope constants: k then CamelCase;
//   - file-scope variables: g_ then camelBack, thread-local ones t_ then camelBack (a class's static data
//     members count as file-scope ones, constant or not, as clang-tidy has them);
//   - namespaces: lower_case.
// Only the first declaration of a name is checked, and only when it is written in the file being parsed
// (a source), or in the header named by the plugin's argument "header=PATH" (a header parsed as the only
// include of a translation unit: scripts/check-sources.py checks each header so). Template instantiations
// and implicit code are not looked at; a name spelt inside a macro's body is the macro's.
//
// Built by scripts/check-clang.sh against the installed clang's headers (libclang-14-dev) and loaded with
// -fplugin; it runs after the parse's own action, and each name that breaks a rule is an error.
#include "clang/AST/ASTConsumer.h"
#include "clang/AST/ASTContext.h"
#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Frontend/CompilerInstance.h"
#include "clang/Frontend/FrontendPluginRegistry.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

enum class Case { CamelBack, CamelCase, LowerCase };

struct Rule {
    const char* what;    // how the message names the kind of declaration
    const char* prefix;  // what the name must start with ("" for none)
    Case rest;           // the case of the name after the prefix
};

constexpr Rule kPublicMember{"public member", "", Case::CamelBack};
constexpr Rule kPrivateMember{"private member", "m_", Case::CamelBack};
constexpr Rule kProtectedMember{"protected member", "m_", Case::CamelBack};
constexpr Rule kConstexprVariable{"constexpr variable", "k", Case::CamelCase};
constexpr Rule kGlobalConstant{"global constant", "k", Case::CamelCase};
constexpr Rule kGlobalVariable{"global variable", "g_", Case::CamelBack};
constexpr Rule kNamespace{"namespace", "", Case::LowerCase};

bool Matches(const std::string& text, Case style) {
    // A name that starts with a digit after its prefix ("k16BitScale", "k3D") keeps no case for its first
    // letter, as clang-tidy has it: letters and digits only.
    static const std::regex kFromDigit("^[0-9][a-zA-Z0-9]*$");
    static const std::regex kLowerFromDigit("^[0-9][a-z0-9_]*$");
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
        return std::regex_match(text, style == Case::LowerCase ? kLowerFromDigit : kFromDigit);
    static const std::regex kCamelBack("^[a-z][a-zA-Z0-9]*$");
    static const std::regex kCamelCase("^[A-Z][a-zA-Z0-9]*$");
    static const std::regex kLowerCase("^[a-z][a-z0-9_]*$");
    switch (style) {
        case Case::CamelBack: return std::regex_match(text, kCamelBack);
        case Case::CamelCase: return std::regex_match(text, kCamelCase);
        case Case::LowerCase: return std::regex_match(text, kLowerCase);
    }
    return false;
}

bool Follows(const std::string& name, const Rule& rule) {
    const std::string prefix = rule.prefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    return Matches(name.substr(prefix.size()), rule.rest);
}

const char* CaseName(Case style) {
    switch (style) {
        case Case::CamelBack: return "camelBack";
        case Case::CamelCase: return "CamelCase";
        case Case::LowerCase: return "lower_case";
    }
    return "";
}

// Which rule a declaration falls under, in the order the naming check decides it; null when none applies.
const Rule* RuleFor(const clang::NamedDecl* decl) {
    if (const auto* field = llvm::dyn_cast<clang::FieldDecl>(decl)) {
        switch (field->getAccess()) {
            case clang::AS_private: return &kPrivateMember;
            case clang::AS_protected: return &kProtectedMember;
            case clang::AS_public: return &kPublicMember;
            default: return nullptr;
        }
    }
    if (llvm::isa<clang::ParmVarDecl>(decl)) return nullptr;
    if (const auto* var = llvm::dyn_cast<clang::VarDecl>(decl)) {
        if (var->isConstexpr()) return &kConstexprVariable;
        const clang::QualType type = var->getType();
        const bool constant = !type.isNull() && type.isConstQualified();
        // A static data member counts as a file-scope variable (clang's isFileVarDecl), as the check has it.
        if (constant) return var->isFileVarDecl() ? &kGlobalConstant : nullptr;
        return var->isFileVarDecl() ? &kGlobalVariable : nullptr;
    }
    if (const auto* space = llvm::dyn_cast<clang::NamespaceDecl>(decl)) {
        return space->isAnonymousNamespace() ? nullptr : &kNamespace;
    }
    return nullptr;
}

class NamingVisitor : public clang::RecursiveASTVisitor<NamingVisitor> {
public:
    // header: the real path of the header to check, or empty for the main file.
    NamingVisitor(clang::ASTContext& context, std::string header)
        : m_header(std::move(header)),
          m_context(context),
          m_sources(context.getSourceManager()),
          m_diagnostics(context.getDiagnostics()),
          m_error(m_diagnostics.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                "%0 '%1' should be %2 (the naming rules of .clang-tidy) "
                                                "[qv-naming]")) {}

    bool shouldVisitTemplateInstantiations() const { return false; }
    bool shouldVisitImplicitCode() const { return false; }

    // Only what the checked file itself declares is walked: the other files' declarations are skipped whole.
    void CheckFile() {
        for (clang::Decl* decl : m_context.getTranslationUnitDecl()->decls()) {
            if (decl->isImplicit()) continue;
            if (InCheckedFile(m_sources.getExpansionLoc(decl->getBeginLoc()))) TraverseDecl(decl);
        }
    }

    bool VisitNamedDecl(clang::NamedDecl* decl) {
        const Rule* rule = RuleFor(decl);
        if (!rule || decl->isImplicit() || !decl->getIdentifier()) return true;
        // A name is judged where it is first declared: a namespace reopened, a static member defined here.
        if (decl->getCanonicalDecl() != decl) return true;
        const clang::SourceLocation at = decl->getLocation();
        if (at.isMacroID() && !m_sources.isMacroArgExpansion(at)) return true;
        if (!InCheckedFile(m_sources.getSpellingLoc(at))) return true;
        const std::string name = decl->getName().str();
        if (Follows(name, *rule)) return true;
        if (!m_header.empty() && HeaderForm(decl, name, *rule)) return true;
        static const std::regex kThreadLocal("^t_[a-z][a-zA-Z0-9]*$");
        if (rule == &kGlobalVariable && Thread(decl) && std::regex_match(name, kThreadLocal))
            return true;
        std::string wanted = std::string(*rule->prefix ? rule->prefix : "") + (*rule->prefix ? " then " : "") +
                             CaseName(rule->rest);
        if (rule == &kGlobalVariable) wanted += " (a thread-local one t_ then camelBack)";
        m_diagnostics.Report(at, m_error) << rule->what << name << wanted;
        return true;
    }

private:
    // What a header may name besides the source rules: a constant of a family of flag bits or codes
    // (kQvTextFlag_Bold: k, the family in CamelCase, then each member part after "_"), a class's static
    // data member (s_ then camelBack, which the rules would take for a file-scope variable), and a
    // namespace that holds a library's API (QV, Graphics, PlayerProfile) or a platform layer's (qvFMOD).
    static bool HeaderForm(const clang::NamedDecl* decl, const std::string& name, const Rule& rule) {
        static const std::regex kFamilyConstant("^k[A-Z][a-zA-Z0-9]*(_[A-Z0-9][a-zA-Z0-9]*)+$");
        static const std::regex kStaticMember("^s_[a-z][a-zA-Z0-9]*$");
        static const std::regex kApiNamespace("^(qv)?[A-Z][a-zA-Z0-9]*$");
        const auto* var = llvm::dyn_cast<clang::VarDecl>(decl);
        if (var && var->isStaticDataMember() && std::regex_match(name, kStaticMember)) return true;
        if (&rule == &kConstexprVariable || &rule == &kGlobalConstant) return std::regex_match(name, kFamilyConstant);
        if (&rule == &kNamespace) return std::regex_match(name, kApiNamespace);
        return false;
    }

    bool InCheckedFile(clang::SourceLocation at) const {
        if (m_header.empty()) return m_sources.isInMainFile(at);
        if (at.isInvalid()) return false;
        const clang::FileID file = m_sources.getFileID(at);
        if (file == m_lastFile) return m_lastMatched;
        const clang::FileEntry* entry = m_sources.getFileEntryForID(file);
        m_lastFile = file;
        m_lastMatched = entry && entry->tryGetRealPathName() == m_header;
        return m_lastMatched;
    }

    static bool Thread(const clang::NamedDecl* decl) {
        const auto* var = llvm::dyn_cast<clang::VarDecl>(decl);
        return var && var->getTLSKind() != clang::VarDecl::TLS_None;
    }

    std::string m_header;
    mutable clang::FileID m_lastFile;
    mutable bool m_lastMatched = false;
    clang::ASTContext& m_context;
    clang::SourceManager& m_sources;
    clang::DiagnosticsEngine& m_diagnostics;
    unsigned m_error;
};

class NamingConsumer : public clang::ASTConsumer {
public:
    explicit NamingConsumer(std::string header) : m_header(std::move(header)) {}
    void HandleTranslationUnit(clang::ASTContext& context) override { NamingVisitor(context, m_header).CheckFile(); }

private:
    std::string m_header;
};

class NamingAction : public clang::PluginASTAction {
protected:
    std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance&, llvm::StringRef) override {
        return std::make_unique<NamingConsumer>(m_header);
    }
    // "header=PATH": check what that header declares instead of the main file.
    bool ParseArgs(const clang::CompilerInstance&, const std::vector<std::string>& args) override {
        for (const std::string& arg : args) {
            if (arg.rfind("header=", 0) != 0) continue;
            llvm::SmallString<256> real;
            const std::string path = arg.substr(7);
            m_header = llvm::sys::fs::real_path(path, real) ? path : std::string(real.str());
        }
        return true;
    }
    ActionType getActionType() override { return AddAfterMainAction; }

private:
    std::string m_header;
};

}  // namespace

static clang::FrontendPluginRegistry::Add<NamingAction> g_namingPlugin("qv-naming",
                                                                     "the naming rules of the repo's .clang-tidy");
