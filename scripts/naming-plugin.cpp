// The names a source file of the engine or the game keeps to itself, checked while clang parses it: a clang
// plugin that scripts/check-sources.py loads into its parse of each engine and game .cpp, so that the names
// cost no parse of their own. The rules are the repo's .clang-tidy, as its readability-identifier-naming
// check applies them (editors that run clang-tidy see the same):
//   - fields: camelBack; private and protected ones start m_;
//   - constexpr variables (any scope) and file-scope constants: k then CamelCase;
//   - file-scope variables: g_ then camelBack, thread-local ones t_ then camelBack (a class's static data
//     members count as file-scope ones, constant or not, as clang-tidy has them);
//   - namespaces: lower_case.
// In a header whose path below the repo the argument "rel=PATH" gives, the forms of the type names are
// checked too (docs/naming.md): an engine type is qvX in the global namespace or CamelCase in QV, CX only in
// the libraries whose classes are so named; a game class is CX; an abstract interface IX (qvIX), and an
// I-named type abstract and without data.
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
#include <set>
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
    NamingVisitor(clang::ASTContext& context, std::string header, std::string rel)
        : m_header(std::move(header)),
          m_rel(std::move(rel)),
          m_context(context),
          m_sources(context.getSourceManager()),
          m_diagnostics(context.getDiagnostics()),
          m_error(m_diagnostics.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                "%0 '%1' should be %2 (the naming rules of .clang-tidy) "
                                                "[qv-naming]")),
          m_typeError(m_diagnostics.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                    "%0 '%1' should be %2 (the type forms of docs/naming.md) "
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

    // The form of a type's name, in a header whose place in the repo is known: what kind of type it is
    // (an interface, a class, a plain record, an enumeration) and where it lives (the engine's global
    // namespace or QV, the game) decide it, as docs/naming.md has it.
    bool VisitTagDecl(clang::TagDecl* decl) {
        if (m_rel.empty() || !decl->isThisDeclarationADefinition() || decl->isImplicit() || !decl->getIdentifier())
            return true;
        if (llvm::isa<clang::ClassTemplateSpecializationDecl>(decl)) return true;
        const clang::SourceLocation at = decl->getLocation();
        if (at.isMacroID() && !m_sources.isMacroArgExpansion(at)) return true;
        if (!InCheckedFile(m_sources.getSpellingLoc(at))) return true;
        std::string space;
        if (!NamespaceOf(decl, &space)) return true;
        const std::string name = decl->getName().str();
        std::string kind, wanted;
        if (!TypeFormFollowed(decl, name, space, &kind, &wanted))
            m_diagnostics.Report(at, m_typeError) << kind << name << wanted;
        return true;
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
    // The namespace a type at namespace scope lives in ("" for the global one, "QV::Graphics" for a nested
    // one); false for a type nested in a class or a function, or in a namespace a file keeps to itself (an
    // anonymous one, a lower_case one), which the forms do not cover.
    static bool NamespaceOf(const clang::TagDecl* decl, std::string* space) {
        const clang::DeclContext* context = decl->getDeclContext();
        while (llvm::isa<clang::LinkageSpecDecl>(context)) context = context->getParent();
        if (context->isTranslationUnit()) return true;
        if (!context->isNamespace()) return false;
        std::vector<std::string> names;
        for (; !context->isTranslationUnit(); context = context->getParent()) {
            const auto* ns = llvm::dyn_cast<clang::NamespaceDecl>(context);
            if (!ns) continue;  // an extern "C" block
            if (ns->isAnonymousNamespace() || ns->getName().empty()) return false;
            const std::string part = ns->getName().str();
            if (part[0] < 'A' || part[0] > 'Z') return false;
            names.insert(names.begin(), part);
        }
        for (const std::string& part : names) *space += (space->empty() ? "" : "::") + part;
        return true;
    }

    // Abstract: clang's answer for a class. A class template's pattern has none, so there a pure virtual
    // function of a base that no function of the same name in the pattern or its bases implements.
    static bool Abstract(const clang::CXXRecordDecl* record) {
        if (!record->getDescribedClassTemplate()) return record->isAbstract();
        std::set<std::string> pure, implemented;
        CollectVirtuals(record, &pure, &implemented);
        for (const std::string& name : pure)
            if (!implemented.count(name)) return true;
        return false;
    }

    static void CollectVirtuals(const clang::CXXRecordDecl* record, std::set<std::string>* pure,
                                std::set<std::string>* implemented) {
        for (const clang::CXXMethodDecl* method : record->methods()) {
            if (!method->getDeclName().isIdentifier()) continue;
            (method->isPure() ? pure : implemented)->insert(method->getName().str());
        }
        for (const clang::CXXBaseSpecifier& base : record->bases()) {
            const clang::CXXRecordDecl* parent = base.getType()->getAsCXXRecordDecl();
            if (parent && parent->hasDefinition()) CollectVirtuals(parent->getDefinition(), pure, implemented);
        }
    }

    // An abstract interface: abstract, no data of an object's own, and only virtual functions (a default
    // body is allowed); constructors, the destructor, the assignments and static members
    // (the slot an installed implementation is reached through) aside. Its bases are interfaces too.
    static bool IsInterface(const clang::CXXRecordDecl* record) {
        if (!record || !record->hasDefinition()) return false;
        record = record->getDefinition();
        if (!Abstract(record) || !record->field_empty()) return false;
        for (const clang::CXXMethodDecl* method : record->methods()) {
            if (method->isImplicit() || method->isStatic()) continue;
            if (llvm::isa<clang::CXXConstructorDecl>(method) || llvm::isa<clang::CXXDestructorDecl>(method)) continue;
            if (method->isCopyAssignmentOperator() || method->isMoveAssignmentOperator()) continue;
            if (!method->isVirtual()) return false;
        }
        for (const clang::Decl* member : record->decls()) {
            // A method template is no virtual function.
            const auto* templ = llvm::dyn_cast<clang::FunctionTemplateDecl>(member);
            if (templ && !llvm::cast<clang::CXXMethodDecl>(templ->getTemplatedDecl())->isStatic()) return false;
        }
        for (const clang::CXXBaseSpecifier& base : record->bases()) {
            const clang::CXXRecordDecl* parent = base.getType()->getAsCXXRecordDecl();
            if (!parent) return false;  // a dependent base: not known to be one
            if (!IsInterface(parent)) return false;
        }
        return true;
    }

    // What an I-named type must be at least: abstract, with no data of an object's own in it or its bases
    // (a non-virtual helper that calls its virtual functions does not make it a class).
    static bool MayTakeInterfaceName(const clang::CXXRecordDecl* record) {
        if (!record || !record->hasDefinition()) return false;
        record = record->getDefinition();
        if (!Abstract(record) || HasData(record)) return false;
        return true;
    }

    static bool HasData(const clang::CXXRecordDecl* record) {
        if (!record || !record->hasDefinition()) return false;
        record = record->getDefinition();
        if (!record->field_empty()) return true;
        for (const clang::CXXBaseSpecifier& base : record->bases())
            if (HasData(base.getType()->getAsCXXRecordDecl())) return true;
        return false;
    }

    // A class, as against a plain record: written with the class keyword, or with a virtual function,
    // a base, or data that is not public.
    static bool IsClass(const clang::CXXRecordDecl* record) {
        if (!record) return false;
        if (record->isClass()) return true;
        if (record->isPolymorphic() || record->getNumBases() > 0) return true;
        for (const clang::FieldDecl* field : record->fields())
            if (field->getAccess() != clang::AS_public) return true;
        return false;
    }

    static bool Starts(const std::string& name, const std::string& prefix) {
        // The prefix, then an upper-case letter that starts the name proper.
        return name.size() > prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0 &&
               name[prefix.size()] >= 'A' && name[prefix.size()] <= 'Z';
    }

    bool TypeFormFollowed(const clang::TagDecl* decl, const std::string& name, const std::string& space,
                          std::string* kind, std::string* wanted) const {
        static const std::regex kCamelCase("^[A-Z][a-zA-Z0-9]*$");
        static const std::regex kQvCamelCase("^qv[A-Z0-9][a-zA-Z0-9]*$");
        const bool engine = m_rel.rfind("engine/", 0) == 0;
        const bool game = m_rel.rfind("game/", 0) == 0;
        if (!engine && !game) return true;
        const auto* record = llvm::dyn_cast<clang::CXXRecordDecl>(decl);
        const bool inQv = space == "QV" || space.rfind("QV::", 0) == 0;
        // Where the type lives first: the engine's global types are qvX, its namespace is QV; the game's
        // types are CamelCase in the global namespace (or PlayerProfile).
        if (engine && space.empty()) {
            if (!std::regex_match(name, kQvCamelCase)) {
                *kind = "engine global type";
                *wanted = "qv then CamelCase (a class with methods belongs in QV)";
                return false;
            }
        } else if (engine && !inQv) {
            *kind = "engine namespace";
            *wanted = "in the global namespace (qvX) or QV";
            return false;
        } else if (!std::regex_match(name, kCamelCase)) {
            *kind = engine ? "engine type" : "game type";
            *wanted = "CamelCase (no qv, no underscores)";
            return false;
        } else if (game && !space.empty() && space != "PlayerProfile") {
            *kind = "game namespace";
            *wanted = "in the global namespace (or PlayerProfile)";
            return false;
        }
        if (!record || llvm::isa<clang::EnumDecl>(decl)) return true;  // an enumeration follows its neighbours
        const std::string bare = engine && space.empty() ? name.substr(2) : name;
        const bool interfaceName = Starts(bare, "I") && bare.size() > 2 && bare[2] >= 'a' && bare[2] <= 'z';
        const bool interface = IsInterface(record);
        if (interface && !interfaceName && !Starts(bare, "I")) {
            *kind = "interface";
            *wanted = engine && space.empty() ? "qvI then CamelCase" : "I then CamelCase";
            return false;
        }
        if (interfaceName && !interface && !MayTakeInterfaceName(record)) {
            *kind = "interface name";
            *wanted = "an abstract interface (virtual functions, no data), or named without the I";
            return false;
        }
        if (interface || interfaceName) return true;
        const bool className = Starts(bare, "C");
        if (game && IsClass(record) && !className) {
            *kind = "game class";
            *wanted = "C then CamelCase";
            return false;
        }
        if (engine && inQv && className && !CNamedLibrary()) {
            *kind = "engine class";
            *wanted = "CamelCase without the C outside the libraries whose classes are CX";
            return false;
        }
        return true;
    }

    // The engine libraries whose API names its classes CX.
    bool CNamedLibrary() const {
        for (const char* library : {"engine/ui/", "engine/scripting/", "engine/graphics/", "engine/content/",
                                    "engine/services/", "engine/audio/"}) {
            if (m_rel.rfind(library, 0) == 0) return true;
        }
        return false;
    }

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
    std::string m_rel;  // the header's path below the repo, for the type forms; empty: not checked
    mutable clang::FileID m_lastFile;
    mutable bool m_lastMatched = false;
    clang::ASTContext& m_context;
    clang::SourceManager& m_sources;
    clang::DiagnosticsEngine& m_diagnostics;
    unsigned m_error;
    unsigned m_typeError;
};

class NamingConsumer : public clang::ASTConsumer {
public:
    NamingConsumer(std::string header, std::string rel) : m_header(std::move(header)), m_rel(std::move(rel)) {}
    void HandleTranslationUnit(clang::ASTContext& context) override {
        NamingVisitor(context, m_header, m_rel).CheckFile();
    }

private:
    std::string m_header;
    std::string m_rel;
};

class NamingAction : public clang::PluginASTAction {
protected:
    std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance&, llvm::StringRef) override {
        return std::make_unique<NamingConsumer>(m_header, m_rel);
    }
    // "header=PATH": check what that header declares instead of the main file; "rel=PATH": the header's
    // path below the repo (engine/..., game/...), which turns on the type forms.
    bool ParseArgs(const clang::CompilerInstance&, const std::vector<std::string>& args) override {
        for (const std::string& arg : args) {
            if (arg.rfind("rel=", 0) == 0) m_rel = arg.substr(4);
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
    std::string m_rel;
};

}  // namespace

static clang::FrontendPluginRegistry::Add<NamingAction> g_namingPlugin("qv-naming",
                                                                     "the naming rules of the repo's .clang-tidy");
