package idxlucene.solr;

import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

import org.apache.solr.client.solrj.SolrClient;
import org.apache.solr.client.solrj.impl.Http2SolrClient;
import org.apache.solr.client.solrj.request.CollectionAdminRequest;
import org.apache.solr.client.solrj.request.CoreAdminRequest;
import org.apache.solr.cloud.MiniSolrCloudCluster;
import org.apache.solr.embedded.JettyConfig;
import org.apache.solr.embedded.JettySolrRunner;

/**
 * A Solr for this machine alone: every socket on 127.0.0.1, free ports,
 * every file under one temporary directory that goes when the launcher
 * goes.
 *
 * <pre>
 *   LocalSolr --configsets DIR [--nodes N] [--collection NAME:CONFIGSET:SHARDS]...
 *             [--ready-file FILE] [--watch-pid PID]... [--work-dir DIR] [--detached]
 *   LocalSolr --standalone --configsets DIR [--core NAME:CONFIGSET]... [--port PORT] ...
 * </pre>
 *
 * Cloud mode (the default) runs N nodes (2 unless told) with an embedded
 * ZooKeeper, uploads every configset folder of DIR under its folder name
 * and creates the collections asked for (compositeId router, one replica
 * per shard). Standalone mode runs one node without ZooKeeper and creates
 * the cores asked for from the same configsets, on the port asked for
 * (a node started again where an earlier one listened) or a free one.
 *
 * When everything is up, one line goes to standard output (and to the ready
 * file, when named): "ready" and each node's base URL without "/solr",
 * separated by blanks. The launcher stops, removing its files (the ready
 * file first, before its nodes shut down), on SIGTERM or SIGINT, when its
 * standard input closes (unless --detached: a launcher started in the
 * background has no input to hold), or when a watched process has ended
 * (one left unreaped, a zombie, included). A start that fails prints
 * "failed: " and the reason, and exits 1.
 */
public final class LocalSolr {
  private static final String LOOPBACK = "127.0.0.1";
  private static final int START_TIMEOUT_SECONDS = 120;

  private final Options options;
  private final Path workDir;
  private MiniSolrCloudCluster cluster;
  private JettySolrRunner standalone;
  // The ready file is written and removed under this lock: once the
  // shutdown has begun, no ready line appears.
  private final Object readyLock = new Object();
  private boolean shuttingDown;

  private LocalSolr(Options options) throws IOException {
    this.options = options;
    this.workDir = options.workParent == null
        ? Files.createTempDirectory("idx-local-solr")
        : Files.createTempDirectory(options.workParent, "idx-local-solr");
  }

  public static void main(String[] args) {
    Options options;
    try {
      options = Options.parse(args);
    } catch (IllegalArgumentException e) {
      System.err.println("LocalSolr: " + e.getMessage());
      System.exit(2);
      return;
    }
    keepToLoopback();
    final CountDownLatch stop = new CountDownLatch(1);
    LocalSolr solr;
    try {
      solr = new LocalSolr(options);
    } catch (IOException e) {
      System.out.println("failed: " + e);
      System.exit(1);
      return;
    }
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      solr.stop();
      stop.countDown();
    }, "local-solr-stop"));
    try {
      final String urls = String.join(" ", solr.start());
      solr.announceReady("ready " + urls);
    } catch (Exception e) {
      System.out.println("failed: " + e);
      e.printStackTrace();
      System.out.flush();
      System.exit(1);
      return;
    }
    if (!options.detached) watchStandardInput();
    for (long pid : options.watchPids) watchProcess(pid);
    try {
      stop.await();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  // Solr and its ZooKeeper take their host names from these properties;
  // nothing here may listen beyond the loopback address.
  private static void keepToLoopback() {
    System.setProperty("host", LOOPBACK);
    System.setProperty("solr.host", LOOPBACK);
    System.setProperty("jetty.host", LOOPBACK);
    System.setProperty("zookeeper.serverCnxnFactory",
        System.getProperty("zookeeper.serverCnxnFactory",
            "org.apache.zookeeper.server.NIOServerCnxnFactory"));
    // The test framework's Jetty test mode refuses threads that do not run
    // under its randomized runner; this launcher runs none, so it stays off.
    System.clearProperty("jetty.testMode");
    System.setProperty("solr.disableConfigSetsCreateAuthChecks", "true");
    // Between the nodes, HTTP/2 carries a streaming join's export streams of
    // one node over one connection; a join that waits on one of them while
    // the other fills the connection's window stalls until the idle
    // time-out. One connection per request (HTTP/1.1) cannot stall so.
    System.setProperty("solr.http1", "true");
    System.setProperty("solr.log.dir", System.getProperty("java.io.tmpdir"));
  }

  private List<String> start() throws Exception {
    final JettyConfig jetty =
        JettyConfig.builder().setContext("/solr").setPort(options.port).build();
    return options.standalone ? startStandalone(jetty) : startCloud(jetty);
  }

  private List<String> startCloud(JettyConfig jetty) throws Exception {
    cluster = new MiniSolrCloudCluster(options.nodes, workDir, jetty);
    for (Path configSet : configSets()) {
      cluster.uploadConfigSet(configSet.resolve("conf"), configSet.getFileName().toString());
    }
    final SolrClient client = cluster.getSolrClient();
    for (CollectionSpec c : options.collections) {
      CollectionAdminRequest.createCollection(c.name, c.configSet, c.shards, 1)
          .setRouterName("compositeId")
          .process(client);
      cluster.waitForActiveCollection(c.name, START_TIMEOUT_SECONDS, TimeUnit.SECONDS, c.shards,
          c.shards);
    }
    final List<String> urls = new ArrayList<>();
    for (JettySolrRunner node : cluster.getJettySolrRunners()) urls.add(serverUrl(node));
    return urls;
  }

  private List<String> startStandalone(JettyConfig jetty) throws Exception {
    final Path home = workDir.resolve("home");
    final Path configSetDir = home.resolve("configsets");
    Files.createDirectories(configSetDir);
    Files.writeString(home.resolve("solr.xml"),
        "<solr><str name=\"configSetBaseDir\">" + configSetDir + "</str></solr>",
        StandardCharsets.UTF_8);
    for (Path configSet : configSets()) {
      copyTree(configSet, configSetDir.resolve(configSet.getFileName()));
    }
    standalone = new JettySolrRunner(home.toString(), jetty);
    standalone.start();
    final String url = serverUrl(standalone);
    try (SolrClient client = new Http2SolrClient.Builder(url + "/solr").build()) {
      for (CoreSpec c : options.cores) {
        final CoreAdminRequest.Create create = new CoreAdminRequest.Create();
        create.setCoreName(c.name);
        create.setConfigSet(c.configSet);
        create.setInstanceDir(home.resolve("cores").resolve(c.name).toString());
        create.process(client);
      }
    }
    return List.of(url);
  }

  // The node's URL without the "/solr" context, as the index server keeps it.
  private static String serverUrl(JettySolrRunner node) {
    return "http://" + LOOPBACK + ":" + node.getLocalPort();
  }

  private List<Path> configSets() throws IOException {
    final List<Path> sets = new ArrayList<>();
    if (options.configSets == null) return sets;
    try (Stream<Path> entries = Files.list(options.configSets)) {
      entries.filter(p -> Files.isDirectory(p.resolve("conf"))).sorted().forEach(sets::add);
    }
    return sets;
  }

  // The ready file goes first: a Solr that shuts down is not ready, and a
  // start that finds the launcher still running while its nodes shut down
  // must not take it for one that is.
  private void stop() {
    synchronized (readyLock) {
      shuttingDown = true;
      if (options.readyFile != null) removeTree(options.readyFile);
    }
    synchronized (this) {
      try {
        if (cluster != null) cluster.shutdown();
        if (standalone != null) standalone.stop();
      } catch (Exception e) {
        System.err.println("LocalSolr: stopping: " + e);
      } finally {
        cluster = null;
        standalone = null;
        removeTree(workDir);
      }
    }
  }

  // A start that ends as the shutdown begins announces nothing.
  private void announceReady(String line) throws IOException {
    synchronized (readyLock) {
      if (!shuttingDown) announce(line, options.readyFile);
    }
  }

  private static void announce(String line, Path readyFile) throws IOException {
    if (readyFile != null) {
      final Path partial = readyFile.resolveSibling(readyFile.getFileName() + ".part");
      Files.writeString(partial, line + "\n", StandardCharsets.UTF_8);
      Files.move(partial, readyFile, java.nio.file.StandardCopyOption.ATOMIC_MOVE);
    }
    final PrintStream out = System.out;
    out.println(line);
    out.flush();
  }

  // The launcher lives as long as whoever holds its standard input.
  private static void watchStandardInput() {
    final Thread t = new Thread(() -> {
      final InputStream in = System.in;
      final byte[] buffer = new byte[256];
      try {
        while (in.read(buffer) >= 0) {
          // what arrives is ignored; only the end counts
        }
      } catch (IOException ignored) {
        // a broken input ends the launcher as a closed one does
      }
      System.exit(0);
    }, "local-solr-stdin");
    t.setDaemon(true);
    t.start();
  }

  // The watched process is the one that has the pid as the watch begins,
  // known by its start time: once reaped, its pid goes to the next process
  // the system starts. It has ended once no thread of it runs: a zombie
  // has ended (a first process that never reaps keeps one for good), and
  // ProcessHandle, which takes a zombie for alive and looks the pid up
  // anew each time, would watch it, or a stranger, for ever.
  private static void watchProcess(long pid) {
    final Path proc = Paths.get("/proc", Long.toString(pid));
    final String start = statField(proc.resolve("stat"), 19);
    final Thread t = new Thread(() -> {
      while (start != null) {
        boolean runs = false;
        try (Stream<Path> tasks = Files.list(proc.resolve("task"))) {
          runs = tasks.map(task -> statField(task.resolve("stat"), 0))
              .anyMatch(state -> state != null && !state.matches("[ZXx]"));
        } catch (IOException | UncheckedIOException e) {
          // gone with its pid
        }
        // Its threads were read while the pid was still its own.
        if (!runs || !start.equals(statField(proc.resolve("stat"), 19))) break;
        try {
          Thread.sleep(500);
        } catch (InterruptedException e) {
          return;
        }
      }
      System.exit(0);
    }, "local-solr-watch");
    t.setDaemon(true);
    t.start();
  }

  // A field of a /proc stat line, counted from the state (0; the start
  // time is 19); null when the file is gone. The command name before it
  // may hold blanks and ')': it ends at the last ") ".
  private static String statField(Path stat, int index) {
    try {
      final String line = Files.readString(stat, StandardCharsets.ISO_8859_1);
      final String[] fields = line.substring(line.lastIndexOf(") ") + 2).trim().split(" ");
      return index < fields.length ? fields[index] : null;
    } catch (IOException | IndexOutOfBoundsException e) {
      return null;
    }
  }

  private static void copyTree(Path from, Path to) throws IOException {
    try (Stream<Path> paths = Files.walk(from)) {
      for (Path p : (Iterable<Path>) paths::iterator) {
        final Path target = to.resolve(from.relativize(p).toString());
        if (Files.isDirectory(p)) {
          Files.createDirectories(target);
        } else {
          Files.copy(p, target);
        }
      }
    }
  }

  private static void removeTree(Path root) {
    if (root == null || !Files.exists(root)) return;
    try (Stream<Path> paths = Files.walk(root)) {
      paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    } catch (IOException e) {
      System.err.println("LocalSolr: removing " + root + ": " + e);
    }
  }

  private static final class CollectionSpec {
    final String name;
    final String configSet;
    final int shards;

    CollectionSpec(String name, String configSet, int shards) {
      this.name = name;
      this.configSet = configSet;
      this.shards = shards;
    }
  }

  private static final class CoreSpec {
    final String name;
    final String configSet;

    CoreSpec(String name, String configSet) {
      this.name = name;
      this.configSet = configSet;
    }
  }

  private static final class Options {
    boolean standalone;
    boolean detached;
    int nodes = 2;
    int port;
    Path configSets;
    Path readyFile;
    Path workParent;
    final List<Long> watchPids = new ArrayList<>();
    final List<CollectionSpec> collections = new ArrayList<>();
    final List<CoreSpec> cores = new ArrayList<>();

    static Options parse(String[] args) {
      final Options o = new Options();
      for (int i = 0; i < args.length; ++i) {
        final String arg = args[i];
        switch (arg) {
          case "--standalone":
            o.standalone = true;
            break;
          case "--detached":
            o.detached = true;
            break;
          case "--nodes":
            o.nodes = positive(value(args, ++i, arg), arg);
            break;
          case "--port":
            o.port = positive(value(args, ++i, arg), arg);
            break;
          case "--configsets":
            o.configSets = Paths.get(value(args, ++i, arg));
            break;
          case "--ready-file":
            o.readyFile = Paths.get(value(args, ++i, arg)).toAbsolutePath();
            break;
          case "--work-dir":
            o.workParent = Paths.get(value(args, ++i, arg));
            break;
          case "--watch-pid":
            o.watchPids.add((long) positive(value(args, ++i, arg), arg));
            break;
          case "--collection": {
            final String[] parts = value(args, ++i, arg).split(":");
            if (parts.length != 3) throw new IllegalArgumentException(arg + " NAME:CONFIGSET:SHARDS");
            o.collections.add(new CollectionSpec(parts[0], parts[1], positive(parts[2], arg)));
            break;
          }
          case "--core": {
            final String[] parts = value(args, ++i, arg).split(":");
            if (parts.length != 2) throw new IllegalArgumentException(arg + " NAME:CONFIGSET");
            o.cores.add(new CoreSpec(parts[0], parts[1]));
            break;
          }
          default:
            throw new IllegalArgumentException("unknown argument " + arg);
        }
      }
      if (o.standalone && !o.collections.isEmpty()) {
        throw new IllegalArgumentException("--collection needs cloud mode; use --core");
      }
      if (!o.standalone && o.port != 0) {
        throw new IllegalArgumentException("--port needs --standalone: cloud nodes take free ports");
      }
      if (!o.standalone && !o.cores.isEmpty()) {
        throw new IllegalArgumentException("--core needs --standalone; use --collection");
      }
      return o;
    }

    private static String value(String[] args, int i, String option) {
      if (i >= args.length) throw new IllegalArgumentException(option + " needs a value");
      return args[i];
    }

    private static int positive(String text, String option) {
      try {
        final int n = Integer.parseInt(text);
        if (n > 0) return n;
      } catch (NumberFormatException ignored) {
        // reported below
      }
      throw new IllegalArgumentException(option + ": not a positive number: " + text);
    }
  }
}
