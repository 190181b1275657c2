/** The host's build target ("x86_64-linux-gnu"), set by the page build. */
declare const __BUILD_TARGET__: string;
