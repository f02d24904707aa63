#pragma once
// Bound callbacks: an object and one of its member functions, called through an interface that knows
// neither. Values that scripts edit report their changes through them (a whole value re-read, one element
// changed).
//
// QV::IDelegate<R> has three call forms taking up to two pointer-sized arguments and a clone. Two
// templates implement it:
//   - QV::TDelegate0<C, R>: a member without arguments; every call form calls it and ignores the
//     arguments.
//   - QV::TDelegate2<C, R, A1, A2>: a member taking (A1, A2), two pointer types; only the two-argument
//     form calls it (the arguments converted to A1 and A2), the others do nothing.
// A delegate has exactly one owner, who deletes it; whoever installs a new one in a slot deletes the one
// that was there. Delegates live on the engine heap (the global operator new).

#include <type_traits>

namespace QV {
template <class R>
class IDelegate {
public:
    virtual ~IDelegate() = default;
    virtual R InvokeTwo(void* a, void* b) = 0;
    virtual R InvokeOne(void* a) = 0;
    virtual R InvokeNone() = 0;
    // A new delegate bound to the same object and member; the caller owns it.
    virtual IDelegate* Clone() const = 0;
};

template <class C, class R>
class TDelegate0 : public IDelegate<R> {
public:
    using Member = R (C::*)();

    TDelegate0(C* object, Member member) : m_object(object), m_member(member) {}

    R operator()() { return (m_object->*m_member)(); }
    R InvokeTwo(void*, void*) override { return (*this)(); }
    R InvokeOne(void*) override { return (*this)(); }
    R InvokeNone() override { return (*this)(); }
    IDelegate<R>* Clone() const override { return new TDelegate0(m_object, m_member); }

private:
    C* m_object;
    Member m_member;
};

template <class C, class R, class A1, class A2>
class TDelegate2 : public IDelegate<R> {
    static_assert(std::is_pointer_v<A1> && std::is_pointer_v<A2>, "the call forms carry pointers");

public:
    using Member = R (C::*)(A1, A2);

    TDelegate2(C* object, Member member) : m_object(object), m_member(member) {}

    R operator()(const A1& a, const A2& b) { return (m_object->*m_member)(a, b); }
    R InvokeTwo(void* a, void* b) override { return (*this)(static_cast<A1>(a), static_cast<A2>(b)); }
    R InvokeOne(void*) override { return R(); }
    R InvokeNone() override { return R(); }
    IDelegate<R>* Clone() const override { return new TDelegate2(m_object, m_member); }

private:
    C* m_object;
    Member m_member;
};
} // namespace QV
