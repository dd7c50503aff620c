// The callback reference: lambdas with and without state, plain functions,
// and a callable that changes as it is called, all without a copy.
#include "observing/function_ref.h"

#include <gtest/gtest.h>

namespace apophis {
namespace {

double twice(double x) { return 2.0 * x; }

double call(FunctionRef<double(double)> f, double x) { return f(x); }

TEST(FunctionRef, CallsLambdasFunctionsAndStatefulObjectsWithoutCopyingThem) {
  EXPECT_EQ(call(twice, 3.0), 6.0);
  EXPECT_EQ(call(&twice, 4.0), 8.0);
  const double offset = 0.5;
  EXPECT_EQ(call([&](double x) { return x + offset; }, 1.0), 1.5);
  EXPECT_EQ(call([](double x) { return -x; }, 1.0), -1.0);

  // The object itself is called: its count goes on across the calls.
  struct Counter {
    int calls = 0;
    double operator()(double x) { return x + ++calls; }
  } counter;
  EXPECT_EQ(call(counter, 10.0), 11.0);
  EXPECT_EQ(call(counter, 10.0), 12.0);
  EXPECT_EQ(counter.calls, 2);

  // Arguments by reference reach the caller's objects.
  int seen = 0;
  const auto seven = [](int& v) {
    v = 7;
    return true;
  };
  const FunctionRef<bool(int&)> set = seven;
  EXPECT_TRUE(set(seen));
  EXPECT_EQ(seen, 7);
}

}  // namespace
}  // namespace apophis
