;; A VRL module stand-in whose program did not compile, with one event
;; both dropped and failed.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 64) "{\"abi\":1,\"vector_version\":\"0.39.0\",\"vrl_version\":\"0.20.0\",\"compiled\":false,\"diagnostics\":[{\"severity\":\"error\",\"code\":100,\"message\":\"bad\"}],\"diagnostics_text\":\"error[E100]: bad\\n\",\"results\":[{\"event\":1,\"dropped\":true,\"error\":\"aborted \\u001b[1m\"}]}")
  (func (export "_start")
    (i32.store (i32.const 0) (i32.const 64))
    (i32.store (i32.const 4) (i32.const 246))
    (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))))
