// Types of window.nuve, the page API of NUVE desktop (docs/page-api.md).
//
// A global declaration file: add it to a project's "files" (or reference it
// with /// <reference path="nuve.d.ts" />). Every promise the API returns
// rejects with a plain string, never an Error object.

declare namespace Nuve {
  // ---- Values the shell answers with --------------------------------------

  /** A point on the screen, in physical pixels (integers; may be negative). */
  interface PhysicalPosition {
    x: number;
    y: number;
  }

  /** A window's or monitor's size, in physical pixels (integers). */
  interface PhysicalSize {
    width: number;
    height: number;
  }

  /** A webview's place in its window, in logical (CSS) pixels. */
  interface LogicalPosition {
    x: number;
    y: number;
  }

  /** A webview's size, in logical (CSS) pixels. */
  interface LogicalSize {
    width: number;
    height: number;
  }

  interface Monitor {
    /** As the windowing system names the monitor; null when it does not. */
    name: string | null;
    position: PhysicalPosition;
    size: PhysicalSize;
    /** The part windows may cover: the monitor less panels and docks. */
    work_area: {position: PhysicalPosition; size: PhysicalSize};
    scale_factor: number;
  }

  interface WebviewEntry {
    label: string;
    /** The label of the window the webview is in. */
    window: string;
  }

  type Theme = 'light' | 'dark';

  /** The well-known directories of shell.path.resolve_directory. */
  type Directory =
    | 'home'
    | 'data'
    | 'config'
    | 'cache'
    | 'state'
    | 'runtime'
    | 'temp'
    | 'desktop'
    | 'documents'
    | 'download'
    | 'music'
    | 'pictures'
    | 'public'
    | 'templates'
    | 'videos'
    | 'app_data'
    | 'app_config'
    | 'app_cache';

  /** The only application event. */
  type AppEvent = 'theme-changed';

  // ---- Commands ------------------------------------------------------------

  /**
   * Which window or webview an operation reads: a label, or the calling
   * page's own window or webview when left out or null.
   */
  interface LabelArgs {
    label?: string | null;
  }

  type NoArgs = Record<string, never> | undefined;

  /** Every command that answers: its arguments and what it resolves with. */
  interface Commands {
    // The in-app browser (the program's own commands).
    /** Loads `url` below a strip of height `top` (logical pixels). */
    browser_open: {args: {url: string; top: number}; result: null};
    /** Arguments are ignored. */
    browser_back: {args: unknown; result: null};
    browser_forward: {args: unknown; result: null};
    browser_close: {args: unknown; result: null};

    // Application.
    'shell.app.name': {args: NoArgs; result: string};
    'shell.app.version': {args: NoArgs; result: string};
    'shell.app.identifier': {args: NoArgs; result: string};
    /** The version of the shell the program is built from. */
    'shell.app.shell_version': {args: NoArgs; result: string};
    /** "source", or the package format a packaging build names. */
    'shell.app.package_kind': {args: NoArgs; result: string};
    'shell.app.supports_multiple_windows': {args: NoArgs; result: true};
    /**
     * Registers an application listener; resolves with its id. Page script
     * listens with nuve.event.listen('theme-changed', ...) instead, which
     * the shell delivers the same event to.
     */
    'shell.app.add_listener': {
      args: {event: AppEvent; handler: number};
      result: number;
    };
    'shell.app.remove_listener': {args: {id: number}; result: null};
    /** The launcher badge: a count (0 clears), or null for a mark. */
    'shell.app.set_badge': {args: {count?: number | null}; result: null};

    // Webviews.
    'shell.webview.list': {args: NoArgs; result: WebviewEntry[]};
    'shell.webview.position': {args: LabelArgs; result: LogicalPosition};
    'shell.webview.size': {args: LabelArgs; result: LogicalSize};
    /**
     * Opens or closes the inspector in debug builds; does nothing in
     * release builds.
     */
    'shell.webview.toggle_devtools': {args: LabelArgs; result: null};

    // Windows.
    'shell.window.list': {args: NoArgs; result: string[]};
    'shell.window.current': {args: NoArgs; result: string};
    /** Null on Wayland and while the window is not shown. */
    'shell.window.inner_position': {
      args: LabelArgs;
      result: PhysicalPosition | null;
    };
    /** Null on Wayland and while the window is not shown. */
    'shell.window.outer_position': {
      args: LabelArgs;
      result: PhysicalPosition | null;
    };
    'shell.window.inner_size': {args: LabelArgs; result: PhysicalSize};
    'shell.window.outer_size': {args: LabelArgs; result: PhysicalSize};
    'shell.window.min_inner_size': {
      args: LabelArgs;
      result: PhysicalSize | null;
    };
    'shell.window.scale_factor': {args: LabelArgs; result: number};
    /** Null before the window was first shown. */
    'shell.window.current_monitor': {args: LabelArgs; result: Monitor | null};
    'shell.window.primary_monitor': {args: NoArgs; result: Monitor | null};
    'shell.window.available_monitors': {args: NoArgs; result: Monitor[]};
    /** `x` and `y` in physical pixels on the screen. */
    'shell.window.monitor_from_point': {
      args: {x: number; y: number};
      result: Monitor | null;
    };
    /** Null on Wayland. */
    'shell.window.cursor_position': {
      args: NoArgs;
      result: PhysicalPosition | null;
    };
    'shell.window.title': {args: LabelArgs; result: string};
    'shell.window.theme': {args: LabelArgs; result: Theme};
    'shell.window.is_maximized': {args: LabelArgs; result: boolean};
    'shell.window.is_minimized': {args: LabelArgs; result: boolean};
    'shell.window.is_fullscreen': {args: LabelArgs; result: boolean};
    'shell.window.is_focused': {args: LabelArgs; result: boolean};
    'shell.window.is_visible': {args: LabelArgs; result: boolean};
    'shell.window.is_enabled': {args: LabelArgs; result: boolean};
    'shell.window.is_decorated': {args: LabelArgs; result: boolean};
    'shell.window.is_resizable': {args: LabelArgs; result: boolean};
    'shell.window.is_maximizable': {args: LabelArgs; result: boolean};
    'shell.window.is_minimizable': {args: LabelArgs; result: boolean};
    'shell.window.is_closable': {args: LabelArgs; result: boolean};
    'shell.window.is_always_on_top': {args: LabelArgs; result: boolean};
    /** Asks the window manager; resolves once asked. */
    'shell.window.toggle_maximize': {args: LabelArgs; result: null};

    // Paths (strings only; no path may hold a NUL character).
    'shell.path.basename': {
      args: {path: string; ext?: string | null};
      result: string;
    };
    'shell.path.dirname': {args: {path: string}; result: string};
    'shell.path.extname': {args: {path: string}; result: string};
    'shell.path.is_absolute': {args: {path: string}; result: boolean};
    'shell.path.join': {args: {paths: string[]}; result: string};
    'shell.path.normalize': {args: {path: string}; result: string};
    'shell.path.resolve': {args: {paths: string[]}; result: string};
    /** Null for a user directory the user's configuration does not name. */
    'shell.path.resolve_directory': {
      args: {directory: Directory};
      result: string | null;
    };
  }

  type CommandName = keyof Commands;
  type ArgsOf<K extends CommandName> = Commands[K]['args'];
  type ResultOf<K extends CommandName> = Commands[K]['result'];
  /** The commands that may be called without arguments. */
  type CommandWithoutArgs = {
    [K in CommandName]: {} extends NonNullable<ArgsOf<K>> ? K : never;
  }[CommandName];

  // ---- Events --------------------------------------------------------------

  /** What a handler gets for each event. */
  interface Event<T> {
    /** The event's name. */
    event: string;
    /** The handler's id for this document. */
    id: number;
    /** The payload as it was sent (JSON). */
    payload: T;
  }

  type EventHandler<T> = (event: Event<T>) => void;

  /** Removes the listener; calling it again is harmless. */
  type Unlisten = () => Promise<void>;

  interface ListenOptions {
    /**
     * Hear only events sent to this window or webview label, and those sent
     * to everyone. Left out: events sent to any target.
     */
    target?: string | null;
  }

  /** The events the shell and the program send, and their payloads. */
  interface KnownEvents {
    /** Where the in-app browser goes: the normalised target address. */
    'nuve-nav': string;
    /**
     * What the in-app browser shows, sent to 'main' while it is open: at
     * most one event per ~16 ms, the newest state, the last always. A
     * listener registered while it is open hears the current state once at
     * once.
     */
    'nuve-page': PageState;
    /** A window's theme changed; sent once per window, to its label. */
    'theme-changed': Theme;
    /**
     * Files from outside the program were dropped on the window; sent to
     * the window's webviews. No webview loads a dropped file.
     */
    'nuve://drag-drop': DragDrop;
    /**
     * A download of one of the window's webviews has its file in the
     * user's download folder; sent to the window's webviews. A foreign
     * page's download that the user did not click is sent only once the
     * user allows it; a blocked one sends no event at all.
     */
    'nuve://download-started': Download;
    /** That file is complete. */
    'nuve://download-finished': Download;
    /** The download stopped; no file of it is left. */
    'nuve://download-failed': DownloadFailure;
  }

  /** The payload of 'nuve-page'. */
  interface PageState {
    /**
     * The committed document's normalised address (same-document changes
     * included); "" before the first document.
     */
    url: string;
    /** The document's title; "" when it has none. */
    title: string;
    /** From a load's start until it finished, failed or stopped. */
    loading: boolean;
    /** Whether browser_back has a step to take. */
    canGoBack: boolean;
    /** Whether browser_forward has a step to take. */
    canGoForward: boolean;
    /** https, with a certificate the engine accepted. */
    secure: boolean;
  }

  /** The payload of the download events. */
  interface Download {
    /** The download's number, from 1, one per download of the run. */
    id: number;
    /** Where it came from, after redirects. */
    url: string;
    /** The file's name in the download folder, e.g. "report (1).pdf". */
    name: string | null;
    /** The file's absolute path. */
    path: string | null;
  }

  /** The payload of 'nuve://download-failed'. */
  interface DownloadFailure extends Download {
    /** Why it stopped: the engine's or the shell's text. */
    error: string;
  }

  /** The payload of 'nuve://drag-drop'. */
  interface DragDrop {
    /** The dropped files' absolute paths, in the drag's order. */
    paths: string[];
    /** Where, in logical pixels from the client area's top-left corner. */
    position: LogicalPosition;
  }

  interface EventApi {
    listen<E extends keyof KnownEvents>(
      event: E,
      handler: EventHandler<KnownEvents[E]>,
      options?: ListenOptions | null,
    ): Promise<Unlisten>;
    listen<T = unknown>(
      event: string,
      handler: EventHandler<T>,
      options?: ListenOptions | null,
    ): Promise<Unlisten>;
    /** Like listen; the handler runs at most once. */
    once<E extends keyof KnownEvents>(
      event: E,
      handler: EventHandler<KnownEvents[E]>,
      options?: ListenOptions | null,
    ): Promise<Unlisten>;
    once<T = unknown>(
      event: string,
      handler: EventHandler<T>,
      options?: ListenOptions | null,
    ): Promise<Unlisten>;
    /** Sends `event` to every listener; `payload` defaults to null. */
    emit(event: string, payload?: unknown): Promise<void>;
    /** Sends `event` to listeners of `target` and those of every target. */
    emitTo(target: string, event: string, payload?: unknown): Promise<void>;
  }

  interface Api {
    invoke<K extends CommandWithoutArgs>(
      name: K,
      args?: ArgsOf<K>,
    ): Promise<ResultOf<K>>;
    invoke<K extends CommandName>(
      name: K,
      args: ArgsOf<K>,
    ): Promise<ResultOf<K>>;
    /**
     * Any other name: the image, menu, resource and tray operations reject
     * with "Command <name> not found", names outside the policy with
     * "Command <name> not allowed by ACL".
     */
    invoke<N extends string>(
      name: N extends CommandName ? never : N,
      args?: unknown,
    ): Promise<unknown>;
    readonly event: EventApi;
  }
}

interface Window {
  readonly nuve: Nuve.Api;
}

declare const nuve: Nuve.Api;

/**
 * The Badging API, present only in documents of the service's own origins
 * (`https://<domain>`, `https://www.<domain>`); elsewhere both are
 * undefined. See docs/page-api.md, "Notifications and the app badge".
 */
interface Navigator {
  /**
   * Shows `contents` on the launcher entry (0 clears; omitted: a mark,
   * which Linux launchers do not show). Rejects with a TypeError for a
   * value that is no finite number, negative, or above 2^53 - 1.
   */
  setAppBadge?(contents?: number): Promise<void>;
  clearAppBadge?(): Promise<void>;
}
// Pasted images come as standard DOM `paste` events (ClipboardEvent) whose
// clipboardData.files holds one "image.png" File of type "image/png"; see
// docs/page-api.md, "Pasted images, spelling and the context menu". Nothing
// is declared for them here.
