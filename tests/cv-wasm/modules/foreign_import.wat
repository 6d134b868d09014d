(module
  (import "env" "now" (func (result i64)))
  (func (export "_start")))
